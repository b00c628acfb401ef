-- The delivered database: every table and its fields, in the order the programs rely on
-- (grids show fields in this order, dialogs and the Excel import go by position).
-- Declared types are read back by the data layer as field kinds:
--   INTEGER PRIMARY KEY AUTOINCREMENT = autonumber, TEXT, INTEGER, REAL, MONEY (two decimals),
--   DATETIME (ISO text "YYYY-MM-DD[ HH:MM:SS]"), BLOB (photos).

-- System tables ------------------------------------------------------------------------------

CREATE TABLE "菜单表" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT,
  "编号" TEXT,
  "菜单名" TEXT,
  "上级编号" TEXT,
  "图标" INTEGER,
  "调用DLL" TEXT,
  "菜单类别" TEXT,
  "个性列宽" TEXT
);

CREATE TABLE "用户管理" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT,
  "用户名" TEXT UNIQUE,
  "用户密码" TEXT,
  "用户组" TEXT,
  "权限" TEXT
);

CREATE TABLE "系统信息表" (
  "教会名称" TEXT,
  "教会地址" TEXT,
  "联系电话" TEXT
);

CREATE TABLE "联网升级配置表" (
  "FTP地址" TEXT,
  "FTP用户名" TEXT
);

-- Lookup dictionaries: "字典_" + X, first field X -------------------------------------------

CREATE TABLE "字典_性别" ("性别" TEXT);
CREATE TABLE "字典_职务" ("职务" TEXT);
CREATE TABLE "字典_婚姻情况" ("婚姻情况" TEXT);
CREATE TABLE "字典_籍贯" ("籍贯" TEXT);
CREATE TABLE "字典_学历" ("学历" TEXT);
CREATE TABLE "字典_职业" ("职业" TEXT);
CREATE TABLE "字典_侍奉类别" ("侍奉类别" TEXT);
CREATE TABLE "字典_侍奉岗位" ("侍奉岗位" TEXT);
CREATE TABLE "字典_受洗情况" ("受洗情况" TEXT);
CREATE TABLE "字典_存款银行" ("存款银行" TEXT);
CREATE TABLE "字典_出纳" ("出纳" TEXT);
CREATE TABLE "字典_存款帐号" ("存款帐号" TEXT);
CREATE TABLE "字典_收入来源" ("收入来源" TEXT);
CREATE TABLE "字典_审核" ("审核" TEXT);
CREATE TABLE "字典_支出分类" ("支出分类" TEXT);
CREATE TABLE "字典_年份" ("年份" TEXT);
CREATE TABLE "字典_图书分类" ("图书分类" TEXT);

-- Registers: believers and the staff tables (layout A), choir and band (layout B) ------------

CREATE TABLE "人员管理_信徒人员管理" (
  "编号" INTEGER PRIMARY KEY AUTOINCREMENT,
  "姓名" TEXT,
  "性别" TEXT,
  "职务" TEXT,
  "年龄" TEXT,
  "联系电话" TEXT,
  "家庭住址" TEXT,
  "婚姻情况" TEXT,
  "籍贯" TEXT,
  "学历" TEXT,
  "职业" TEXT,
  "侍奉类别" TEXT,
  "受洗情况" TEXT,
  "受洗时间" TEXT,
  "照片" BLOB
);

CREATE TABLE "人员管理_堂委人员管理" (
  "编号" INTEGER PRIMARY KEY AUTOINCREMENT,
  "姓名" TEXT,
  "性别" TEXT,
  "职务" TEXT,
  "年龄" TEXT,
  "联系电话" TEXT,
  "家庭住址" TEXT,
  "婚姻情况" TEXT,
  "籍贯" TEXT,
  "学历" TEXT,
  "职业" TEXT,
  "侍奉类别" TEXT,
  "受洗情况" TEXT,
  "受洗时间" TEXT,
  "照片" BLOB
);

CREATE TABLE "人员管理_证道人员管理" (
  "编号" INTEGER PRIMARY KEY AUTOINCREMENT,
  "姓名" TEXT,
  "性别" TEXT,
  "职务" TEXT,
  "年龄" TEXT,
  "联系电话" TEXT,
  "家庭住址" TEXT,
  "婚姻情况" TEXT,
  "籍贯" TEXT,
  "学历" TEXT,
  "职业" TEXT,
  "侍奉类别" TEXT,
  "受洗情况" TEXT,
  "受洗时间" TEXT,
  "照片" BLOB
);

CREATE TABLE "人员管理_诗班人员管理" (
  "编号" INTEGER PRIMARY KEY AUTOINCREMENT,
  "姓名" TEXT,
  "性别" TEXT,
  "职务" TEXT,
  "年龄" TEXT,
  "联系电话" TEXT,
  "家庭住址" TEXT,
  "婚姻情况" TEXT,
  "籍贯" TEXT,
  "学历" TEXT,
  "职业" TEXT,
  "侍奉类别" TEXT,
  "侍奉岗位" TEXT,
  "受洗情况" TEXT,
  "受洗时间" TEXT,
  "照片" BLOB
);

CREATE TABLE "人员管理_乐队人员管理" (
  "编号" INTEGER PRIMARY KEY AUTOINCREMENT,
  "姓名" TEXT,
  "性别" TEXT,
  "职务" TEXT,
  "年龄" TEXT,
  "联系电话" TEXT,
  "家庭住址" TEXT,
  "婚姻情况" TEXT,
  "籍贯" TEXT,
  "学历" TEXT,
  "职业" TEXT,
  "侍奉类别" TEXT,
  "侍奉岗位" TEXT,
  "受洗情况" TEXT,
  "受洗时间" TEXT,
  "照片" BLOB
);

CREATE TABLE "人员管理_探访人员管理" (
  "编号" INTEGER PRIMARY KEY AUTOINCREMENT,
  "姓名" TEXT,
  "性别" TEXT,
  "职务" TEXT,
  "年龄" TEXT,
  "联系电话" TEXT,
  "家庭住址" TEXT,
  "婚姻情况" TEXT,
  "籍贯" TEXT,
  "学历" TEXT,
  "职业" TEXT,
  "侍奉类别" TEXT,
  "受洗情况" TEXT,
  "受洗时间" TEXT,
  "照片" BLOB
);

CREATE TABLE "人员管理_马大人员管理" (
  "编号" INTEGER PRIMARY KEY AUTOINCREMENT,
  "姓名" TEXT,
  "性别" TEXT,
  "职务" TEXT,
  "年龄" TEXT,
  "联系电话" TEXT,
  "家庭住址" TEXT,
  "婚姻情况" TEXT,
  "籍贯" TEXT,
  "学历" TEXT,
  "职业" TEXT,
  "侍奉类别" TEXT,
  "受洗情况" TEXT,
  "受洗时间" TEXT,
  "照片" BLOB
);

CREATE TABLE "小组管理_主日学管理" (
  "编号" INTEGER PRIMARY KEY AUTOINCREMENT,
  "姓名" TEXT,
  "性别" TEXT,
  "年龄" TEXT,
  "联系电话" TEXT,
  "家庭住址" TEXT,
  "籍贯" TEXT,
  "学历" TEXT,
  "受洗情况" TEXT,
  "受洗时间" TEXT,
  "照片" BLOB
);

-- Church services and rosters ----------------------------------------------------------------

CREATE TABLE "圣工管理_主日圣工" (
  "编号" INTEGER PRIMARY KEY AUTOINCREMENT,
  "日期" TEXT,
  "是否圣餐记念" TEXT,
  "晨祷领会人" TEXT,
  "晨祷开始时间" TEXT,
  "晨祷结束时间" TEXT,
  "参加晨祷人员" TEXT,
  "早上教唱诗歌人" TEXT,
  "早上教唱诗歌" TEXT,
  "早上弹琴" TEXT,
  "早上领会" TEXT,
  "早上证道" TEXT,
  "早上结束祷告" TEXT,
  "晚上教唱诗歌人" TEXT,
  "晚上教唱诗歌" TEXT,
  "晚上弹琴" TEXT,
  "晚上领会" TEXT,
  "晚上证道" TEXT,
  "晚上结束祷告" TEXT
);

CREATE TABLE "圣工管理_丧事圣工" (
  "编号" INTEGER PRIMARY KEY AUTOINCREMENT,
  "日期" TEXT,
  "丧者姓名" TEXT,
  "性别" TEXT,
  "年龄" TEXT,
  "联系电话" TEXT,
  "家庭住址" TEXT,
  "家庭信仰情况" TEXT,
  "婚姻情况" TEXT,
  "受洗情况" TEXT,
  "信主年数" TEXT,
  "丧事礼拜证道" TEXT,
  "丧事领会" TEXT,
  "丧事出席" TEXT,
  "丧事乐队出席" TEXT,
  "送殡出席" TEXT,
  "送殡乐队出席" TEXT
);

CREATE TABLE "圣工管理_探访圣工" (
  "编号" INTEGER PRIMARY KEY AUTOINCREMENT,
  "日期" TEXT,
  "被探访人姓名" TEXT,
  "性别" TEXT,
  "年龄" TEXT,
  "家庭住址" TEXT,
  "家庭信仰情况" TEXT,
  "婚姻情况" TEXT,
  "受洗情况" TEXT,
  "探访原因" TEXT,
  "参加探访人员" TEXT
);

CREATE TABLE "小组管理_食堂" (
  "编号" INTEGER PRIMARY KEY AUTOINCREMENT,
  "食堂小组名称" TEXT,
  "成立日期" DATETIME,
  "组长" TEXT,
  "副组长" TEXT,
  "食堂小组成员" TEXT
);

CREATE TABLE "事工安排_主日事工" (
  "编号" INTEGER PRIMARY KEY AUTOINCREMENT,
  "日期" DATETIME,
  "是否圣餐" TEXT,
  "上午主礼" TEXT,
  "上午证道" TEXT,
  "晚上主礼" TEXT,
  "晚上证道" TEXT,
  "备注" TEXT
);

CREATE TABLE "事工安排_每周聚会" (
  "编号" INTEGER PRIMARY KEY AUTOINCREMENT,
  "聚会名称、时间" TEXT,
  "星期日" TEXT,
  "星期一" TEXT,
  "星期二" TEXT,
  "星期三" TEXT,
  "星期四" TEXT,
  "星期五" TEXT,
  "星期六" TEXT
);

-- Finance ------------------------------------------------------------------------------------

CREATE TABLE "存款管理" (
  "编号" INTEGER PRIMARY KEY AUTOINCREMENT,
  "支票编号" TEXT,
  "是否已到期" TEXT,
  "存款日期" DATETIME,
  "存入金额" MONEY,
  "存入年限" TEXT,
  "存款银行" TEXT,
  "利率" TEXT,
  "存款人" TEXT,
  "到期日期" TEXT,
  "到期利息" MONEY,
  "存款帐号" TEXT,
  "备注" TEXT
);

CREATE TABLE "收入管理" (
  "编号" INTEGER PRIMARY KEY AUTOINCREMENT,
  "收入日期" DATETIME,
  "收入金额" MONEY,
  "收入来源" TEXT,
  "经手人" TEXT,
  "审核" TEXT,
  "备注" TEXT
);

CREATE TABLE "支出管理" (
  "编号" INTEGER PRIMARY KEY AUTOINCREMENT,
  "支出日期" DATETIME,
  "支出金额" MONEY,
  "支出用途" TEXT,
  "支出分类" TEXT,
  "经手人" TEXT,
  "审核" TEXT,
  "备注" TEXT
);

CREATE TABLE "资产管理_资产管理" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT,
  "编号" TEXT,
  "名称" TEXT,
  "购置价格" MONEY,
  "数量" INTEGER,
  "用途" TEXT,
  "购置日期" TEXT,
  "购置人" TEXT,
  "保管人" TEXT,
  "使用年限" TEXT,
  "物品状态" TEXT
);

-- Library ------------------------------------------------------------------------------------

CREATE TABLE "图书库存管理" (
  "编号" INTEGER PRIMARY KEY AUTOINCREMENT,
  "书名" TEXT,
  "作者" TEXT,
  "出版日期" DATETIME,
  "价格" MONEY,
  "出版社" TEXT,
  "数量" INTEGER,
  "库存数量" INTEGER,
  "入库日期" DATETIME,
  "图书分类" TEXT
);

CREATE TABLE "图书借出管理" (
  "编号" INTEGER PRIMARY KEY AUTOINCREMENT,
  "是否已还" TEXT,
  "书名" TEXT,
  "作者" TEXT,
  "出版日期" DATETIME,
  "价格" MONEY,
  "出版社" TEXT,
  "数量" INTEGER,
  "入库日期" DATETIME,
  "图书分类" TEXT,
  "姓名" TEXT,
  "借书日期" DATETIME,
  "联系电话" TEXT
);

CREATE TABLE "图书还入管理" (
  "编号" INTEGER PRIMARY KEY AUTOINCREMENT,
  "书名" TEXT,
  "作者" TEXT,
  "出版日期" DATETIME,
  "价格" MONEY,
  "出版社" TEXT,
  "数量" INTEGER,
  "入库日期" DATETIME,
  "图书分类" TEXT,
  "姓名" TEXT,
  "还书日期" DATETIME,
  "联系电话" TEXT
);
