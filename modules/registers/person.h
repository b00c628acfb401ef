#pragma once
// The profile shared by the person registers: believers, the six staff registers and the Sunday
// school differ only in table, width key, report word and a few inputs.
#include "editdialog.h"
#include "managementwindow.h"
#include "profile.h"

#include <QComboBox>

namespace tc::registers {

enum class Layout {
  Believers,   // the believers: a service-post box that is no field of the table
  A,           // committee, preachers, visitation, hospitality
  B,           // choir and band: 侍奉岗位 after 侍奉类别
  SundaySchool // the smaller Sunday school table
};

struct Register {
  QString table;
  QString widthKey;
  QString word; // "信徒", "堂委" ...: captions and report names
  Layout layout;
  QString searchFailedMessage; // "" when a failed search is not reported
};

inline QList<tmpl::Input> personInputs(Layout layout, bool dialog) {
  using tmpl::combo;
  using tmpl::edit;
  if (layout == Layout::SundaySchool)
    return {edit("编号"),     edit("姓名"),     combo("性别"),     edit("年龄"),
            edit("联系电话"), edit("家庭住址"), combo("籍贯"),     combo("学历"),
            combo("受洗情况"), edit("受洗时间")};
  QList<tmpl::Input> in{edit("编号"),     edit("姓名"),     combo("性别"), combo("职务"),
                        edit("年龄"),     edit("联系电话"), edit("家庭住址"), combo("婚姻情况"),
                        combo("籍贯"),    combo("学历"),    combo("职业"), combo("侍奉类别")};
  if (layout == Layout::B) {
    in << combo("侍奉岗位");
  } else if (layout == Layout::Believers && dialog) {
    // Only the staff records that the filing creates carry the post; it is never required.
    tmpl::Input post = combo("侍奉岗位");
    post.field.clear();
    post.required = false;
    in << post;
  }
  in << combo("受洗情况") << edit("受洗时间");
  return in;
}

inline tmpl::ModuleProfile personProfile(const Register &r) {
  tmpl::ModuleProfile p;
  p.table = r.table;
  p.widthKey = r.widthKey;
  p.dialogFrame = tmpl::DialogFrame::Register;
  p.dialogGroup = r.word + QStringLiteral("人员信息");
  p.dialogInputs = personInputs(r.layout, true);
  p.photoField = QStringLiteral("照片");
  p.note = QStringLiteral("注:照片尺寸建议使用证件照。");
  p.searchTitle = r.word + QStringLiteral("人员信息查找");
  p.searchGroup = p.dialogGroup;
  p.searchInputs = personInputs(r.layout, false);
  p.searchFailedMessage = r.searchFailedMessage;
  // The baptism date is typed as text.
  p.columnFormats = {{QStringLiteral("受洗时间"), tmpl::CellFormat::DateText}};
  p.exportKind = tmpl::ExportKind::Workbook;
  p.import = true;
  if (r.layout == Layout::SundaySchool) {
    p.faceSize = QStringLiteral("60X20");
    p.dialogSize = QSize(440, 210);
    p.searchSize = QSize(485, 320);
    p.print = tmpl::PrintKind::OneTemplate;
    p.reportTemplate = QStringLiteral("主日学信息表.grf");
  } else {
    p.print = tmpl::PrintKind::PersonReport;
    p.reportWord = r.word;
  }
  return p;
}

// The service-post box is enabled exactly while the whole service-kind text is one of `kinds`;
// disabling keeps its text.
inline void applyServicePostRule(tmpl::RecordDialog &d, const QStringList &kinds) {
  if (QComboBox *post = d.comboBox(QStringLiteral("组合框_侍奉岗位")))
    post->setEnabled(kinds.contains(d.text(QStringLiteral("组合框_侍奉类别"))));
}

inline void bindServicePostRule(tmpl::RecordDialog &d, const QStringList &kinds) {
  if (QComboBox *kind = d.comboBox(QStringLiteral("组合框_侍奉类别")))
    QObject::connect(kind, &QComboBox::currentTextChanged, &d,
                     [&d, kinds] { applyServicePostRule(d, kinds); });
}

} // namespace tc::registers
