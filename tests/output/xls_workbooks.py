"""The .xls workbooks that the reader is compared on with LibreOffice.

  write DIR      writes into DIR: workbooks by xlwt (1900 and 1904 dates), one whose shared
                 strings are laid out here record by record so that texts break at every kind of
                 record boundary, one with a chart sheet first, and .xlsx sources (openpyxl) for
                 LibreOffice to save as .xls
  survey FILE..  prints, as JSON, what each .xls holds: its sheets with their kinds, its cell
                 records, the kinds of its RK numbers and where its shared texts break across
                 records, so that a test knows the workbooks hold what they are meant to
"""
import collections
import datetime
import json
import os
import struct
import sys

LIMIT = 8224  # the most data a BIFF8 record holds
LATIN = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:-()"
HAN = "教会信徒奉献收入支出主日圣工诗班乐队探访马大小组食堂事工安排存款资产图书借出还入备注长尾中文字符测试经手审核日期金额来源"
ACCENTED = "Café Münster ÿ ñ ß ø å ç ü é ½ ¿ "
DATE = "YYYY-MM-DD"
STAMP = "YYYY-MM-DD HH:MM:SS"
TIME = "HH:MM:SS"
TRUTH = '"TRUE";"TRUE";"FALSE"'

# Lengths around the places where a text meets the end of a record: 8,224 bytes hold 8,224
# one-byte or 4,112 two-byte characters, less what the record before used.
LENGTHS = [1, 2, 7, 100, 255, 256, 1000, 3000, 4095, 4096, 4110, 4111, 4112, 4113, 5000, 8000, 8180,
           8190, 8203, 8212, 8213, 8214, 8215, 8220, 8221, 8222, 8223, 8224, 8225, 10000, 16383, 16384,
           16446, 16447, 16448, 20000, 24668, 32766, 32767]


def cycle(alphabet, n, seed):
    return "".join(alphabet[(seed + i) % len(alphabet)] for i in range(n))


def text(kind, n, seed=0):
    """A text of n UTF-16 units: Latin, Chinese (Han), mixed, accented Latin-1, or beyond the BMP."""
    if kind == "L":
        return cycle(LATIN, n, seed)
    if kind == "C":
        return cycle(HAN, n, seed)
    if kind == "M":  # Latin and Chinese in turns
        out, i = [], 0
        while len(out) < n:
            out.append(LATIN[(seed + i) % len(LATIN)] if (i // 37) % 2 == 0 else HAN[(seed + i) % len(HAN)])
            i += 1
        return "".join(out)
    if kind == "A":
        return cycle(ACCENTED, n, seed)
    if kind == "S":  # 𠮷 takes two units
        s = cycle("𠮷a", (n // 3) * 2, 0)
        return s + "b" * (n - len(s.encode("utf-16-le")) // 2)
    raise ValueError(kind)


def units(s):
    return len(s.encode("utf-16-le")) // 2


def long_texts():
    """(label, text) for the long-text sheets."""
    out = []
    for kind in "LCM":
        for i, n in enumerate(LENGTHS):
            out.append((f"{kind}{n}", text(kind, n, i)))
    for n in (200, 8300, 20000):
        out.append((f"A{n}", text("A", n, n)))
        out.append((f"S{n}", text("S", n)))
    out.append(("长×8179+尾", "长" * 8179 + "尾"))
    out.append(("引号", '他说："好,的"\n第二行，"结束"'))
    return out


def many_texts(count=6000):
    """Thousands of distinct texts of 1 to 120 characters."""
    return [f"{i}:" + text("LCMA"[i % 4], 1 + (i * 37) % 120, i) for i in range(count)]


NUMBERS = [0, 1, -1, 100, 536870911, 536870912, -536870912, -536870913, 1.5, -2.25, 0.5, 0.1, 0.1 + 0.2,
           12.34, -12.34, 1 / 3, 3.14159265358979, 42.47, 999999999999.99, 12345678901234, 123456789012345,
           1e15, 1234567890123456, 2 ** 53, 1e20, -1.5e-7, 0.001, 1e300, -1e-300, 0.15, 1234.5678]
DATES_1900 = [datetime.date(1900, 1, 1), datetime.date(1900, 2, 28), datetime.date(1900, 3, 1),
              datetime.date(1904, 1, 1), datetime.date(1999, 12, 31), datetime.date(2000, 2, 29),
              datetime.date(2025, 3, 9), datetime.date(2100, 2, 28), datetime.date(2100, 3, 1),
              datetime.date(2100, 12, 31), datetime.date(2400, 2, 29), datetime.date(9999, 12, 31)]
DATES_1904 = [d for d in DATES_1900 if d >= datetime.date(1904, 1, 1)] + [datetime.date(1904, 1, 2)]
STAMPS = [datetime.datetime(2009, 12, 31, 18, 30, 15), datetime.datetime(2100, 3, 1, 6, 0, 0),
          datetime.datetime(9999, 12, 31, 23, 59, 59), datetime.datetime(1904, 1, 1, 0, 0, 1),
          datetime.datetime(2009, 12, 31, 0, 0, 0)]
TIMES = [datetime.time(18, 30, 15), datetime.time(0, 0, 1), datetime.time(23, 59, 59), datetime.time(12, 0)]


def hourly(date1904):
    """Day counts of 2023-03-15 and of each hour after it, each the one before plus 1/24, as a
    spreadsheet adds them: the last falls a hair short of 2023-03-16."""
    serial = float((datetime.date(2023, 3, 15) - (datetime.date(1904, 1, 1) if date1904 else datetime.date(1899, 12, 30))).days)
    out = [serial]
    for _ in range(24):
        serial += 1 / 24
        out.append(serial)
    return out


# --- xlwt ---------------------------------------------------------------------------------------

def xlwt_book(path, date1904, long_rows, shared_rows):
    import xlwt
    wb = xlwt.Workbook(encoding="utf-8")
    wb.dates_1904 = date1904
    date, stamp, time = (xlwt.easyxf(num_format_str=f) for f in (DATE, STAMP, TIME))
    truth = xlwt.easyxf(num_format_str=TRUTH)
    if long_rows:
        ws = wb.add_sheet("长文本")
        # The table starts at B2: the reader's table begins at the first used row and column.
        for r, (label, t) in enumerate(long_rows, start=1):
            ws.write(r, 1, label)
            ws.write(r, 2, t)
        for r in range(shared_rows):  # one shared text in many cells
            ws.write(len(long_rows) + 1 + r, 2, "共" * 32767)
        for r in range(50):  # fifty texts of 4,500 characters
            ws.write(len(long_rows) + 1 + shared_rows + r, 3, text("M", 4500, r))
        ws = wb.add_sheet("多文本")
        for i, t in enumerate(many_texts()):
            ws.write(i // 3, i % 3, t)
    ws = wb.add_sheet("数")
    for r, n in enumerate(NUMBERS):
        ws.write(r, 0, n)
        ws.write(r, 1, -n if n else n)
        ws.write(r, 2, repr(n))
    for c in range(3, 9):  # a row of small whole numbers side by side
        ws.write(len(NUMBERS), c, c * 7)
    ws = wb.add_sheet("日期")
    dates = DATES_1904 if date1904 else DATES_1900
    for r, d in enumerate(dates):
        ws.write(r, 0, d, date)
        ws.write(r, 1, str(d))
    for r, d in enumerate(STAMPS):
        ws.write(r, 2, d, stamp)
    for r, t in enumerate(TIMES):
        ws.write(r, 3, t, time)
    # Hours added one at a time: the last, a hair short of midnight, is the next day.
    for r, serial in enumerate(hourly(date1904)):
        ws.write(r, 5, serial, stamp)
        ws.write(r, 6, serial, date)
    ws = wb.add_sheet("真假空")
    ws.write(0, 0, True, truth)
    ws.write(0, 1, False, truth)
    ws.write(1, 0, None, date)  # BLANK
    ws.write(1, 2, "中间")
    ws.write_merge(2, 2, 0, 4, "合并", xlwt.easyxf("align: horiz center"))  # MULBLANK
    ws.write(3, 4, True, truth)
    wb.save(path)
    return wb


# --- shared strings laid out record by record ---------------------------------------------------

class SharedStrings:
    """An SST and its CONTINUE records. A string's header never splits; its characters go in
    segments, each as narrow as its characters allow, each continuation with its own width flag;
    rich text runs split between runs, phonetic blocks anywhere."""

    def __init__(self):
        self.records = [bytearray(8)]
        self.strings = []  # in SST order

    def room(self):
        return LIMIT - len(self.records[-1])

    def add(self, s, runs=0, phonetic=0):
        u = s.encode("utf-16-le")
        n = len(u) // 2
        runs = min(runs, n)
        codes = struct.unpack(f"<{n}H", u)
        head = 3 + (2 if runs else 0) + (4 if phonetic else 0)
        if self.room() < head + 2:
            self.records.append(bytearray())
        i, first = 0, True
        while True:
            room = self.room() - (head if first else 1)
            narrow_fit = min(n - i, room)
            narrow = all(c < 0x100 for c in codes[i:i + narrow_fit])
            take = narrow_fit if narrow else min(n - i, room // 2)
            flag = 0 if narrow else 1
            if first:
                h = struct.pack("<HB", n, flag | (8 if runs else 0) | (4 if phonetic else 0))
                h += struct.pack("<H", runs) if runs else b""
                h += struct.pack("<I", phonetic) if phonetic else b""
                self.records[-1] += h
            else:
                self.records[-1] += bytes([flag])
            chunk = codes[i:i + take]
            self.records[-1] += bytes(chunk) if narrow else struct.pack(f"<{take}H", *chunk)
            i += take
            first = False
            if i == n:
                break
            self.records.append(bytearray())
        for k in range(runs):  # runs whole, a record's end falling between two of them
            if self.room() < 4:
                self.records.append(bytearray())
            self.records[-1] += struct.pack("<HH", k * n // runs, 0)
        # A phonetic block is skipped by its size; its bytes look like records and strings.
        block = (struct.pack("<HH", 1, phonetic - 4) + bytes([0x3C, 0, 0xFC, 0]) * phonetic)[:phonetic] if phonetic else b""
        while block:
            if self.room() == 0:
                self.records.append(bytearray())
            take = min(self.room(), len(block))
            self.records[-1] += block[:take]
            block = block[take:]
        self.strings.append(s)

    def fill_to(self, left, seed):
        """Adds a Latin text that leaves exactly `left` bytes of the record free."""
        room = self.room() if self.room() >= 5 else LIMIT
        n = room - 3 - left if room - 3 - left > 0 else (room - 3) + (LIMIT - 1 - left)
        self.add(text("L", n, seed))
        assert self.room() == left, (self.room(), left)

    def bytes(self, references):
        struct.pack_into("<II", self.records[0], 0, references, len(self.strings))
        out = b""
        for k, r in enumerate(self.records):
            out += struct.pack("<HH", 0x00FC if k == 0 else 0x003C, len(r)) + bytes(r)
        return out


def crafted_strings():
    """The texts of the hand-laid workbook, in SST order, with fillers that bring the next
    string's end to the places named."""
    sst = SharedStrings()
    seed = 0
    for label, t in long_texts():
        sst.add(label)
        sst.add(t)
    # Latin then Chinese: the continuation of a narrow start is wide; and the reverse.
    for n in (9000, 12000):
        sst.add(text("L", 8000, n) + text("C", n - 8000, n))
        sst.add(text("C", 4000, n) + text("L", n - 4000, n))
    sst.fill_to(3 + 50, seed)          # a string that ends where its record ends
    sst.add(text("L", 50, 1))
    sst.add(text("C", 30, 2))          # ... and the next starting a record of its own
    seed += 1
    sst.fill_to(5 + 40, seed)          # characters end with the record, rich runs follow
    sst.add(text("L", 40, 3), runs=3)
    seed += 1
    sst.fill_to(5 + 60 + 6, seed)      # rich runs split between records
    sst.add(text("L", 60, 4), runs=5)
    seed += 1
    sst.fill_to(7 + 2 * 20, seed)      # characters end with the record, a phonetic block follows
    sst.add(text("C", 20, 5), phonetic=30)
    seed += 1
    sst.fill_to(7 + 2 * 20 + 11, seed)  # a phonetic block split between records
    sst.add(text("C", 20, 6), phonetic=40)
    seed += 1
    sst.fill_to(3 + 2 * 4, seed)       # a record ending inside a character beyond the BMP
    sst.add(text("S", 30))
    seed += 1
    sst.fill_to(9 + 15, seed)          # accented Latin-1, runs and a phonetic block, all split
    sst.add(text("A", 500, 7), runs=2, phonetic=12)
    sst.fill_to(4, seed + 1)           # too little room for the next header: a short record
    sst.add(text("M", 3000, 8), runs=4, phonetic=20)
    for i in range(400):
        sst.add(text("LCMAS"[i % 5], 1 + (i * 53) % 300, i), runs=i % 3, phonetic=(i % 4) * 8)
    return sst


def crafted_book(path):
    """A workbook (xlwt's globals and sheets) whose shared strings are laid out by SharedStrings,
    each of its texts in a cell."""
    import xlwt
    from xlwt.CompoundDoc import XlsDoc
    sst = crafted_strings()
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("拼接")
    for i, s in enumerate(sst.strings):
        ws.write(i // 2, i % 2, s)
    stream = wb.get_biff_data()
    recs = list(records(stream))
    index_of = {s: i for i, s in enumerate(sst.strings)}
    xlwt_strings = sorted(wb._Workbook__sst._str_indexes.items(), key=lambda kv: kv[1])
    new_index = {old: index_of[s] for s, old in xlwt_strings}
    references = sum(1 for _, t, _ in recs if t == 0x00FD)
    globals_, sheets, in_globals, sst_done = b"", b"", True, False
    for pos, t, d in recs:
        if in_globals:
            if t in (0x00FC, 0x003C):
                if not sst_done:
                    globals_ += sst.bytes(references)
                    sst_done = True
                continue
            globals_ += struct.pack("<HH", t, len(d)) + d
            in_globals = t != 0x000A
        else:
            if t == 0x00FD:
                r, c, xf, old = struct.unpack("<HHHI", d)
                d = struct.pack("<HHHI", r, c, xf, new_index[old])
            sheets += struct.pack("<HH", t, len(d)) + d
    globals_ = bytearray(globals_)
    for pos, t, d in list(records(bytes(globals_))):
        if t == 0x0085:  # the sheets now start elsewhere
            struct.pack_into("<I", globals_, pos + 4, len(globals_))
    XlsDoc().save(path, bytes(globals_) + sheets)


def chart_first_book(path):
    """A workbook whose first sheet is a chart sheet (BOUNDSHEET kind 2, a chart substream),
    then a worksheet."""
    import xlwt
    from xlwt.CompoundDoc import XlsDoc
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("数据")
    ws.write(0, 0, "项目")
    ws.write(0, 1, "金额")
    for r in range(1, 6):
        ws.write(r, 0, f"项{r}")
        ws.write(r, 1, r * 12.5)
    ws.write(6, 0, "长" * 8179 + "尾")
    stream = wb.get_biff_data()

    def rec(t, d=b""):
        return struct.pack("<HH", t, len(d)) + d

    chart = (rec(0x0809, struct.pack("<HHHHII", 0x0600, 0x0020, 0x0DBB, 0x07CC, 0, 6)) +
             rec(0x1002, bytes(16)) + rec(0x1033) + rec(0x1034) + rec(0x000A))
    name = "图表".encode("utf-16-le")
    globals_ = b""
    rest = b""
    in_globals = True
    for pos, t, d in records(stream):
        if not in_globals:
            rest = stream[pos:]
            break
        if t == 0x0085:
            globals_ += rec(0x0085, struct.pack("<IBBBB", 0, 0, 2, 2, 1) + name)
        globals_ += rec(t, d)
        in_globals = t != 0x000A
    globals_ = bytearray(globals_)
    sheet_starts = [len(globals_), len(globals_) + len(chart)]
    for pos, t, d in list(records(bytes(globals_))):
        if t == 0x0085:
            struct.pack_into("<I", globals_, pos + 4, sheet_starts.pop(0))
    XlsDoc().save(path, bytes(globals_) + chart + rest)


# --- sources for LibreOffice ---------------------------------------------------------------------

def calc_source(path, date1904, long_rows):
    import openpyxl
    from openpyxl.utils.datetime import CALENDAR_MAC_1904
    wb = openpyxl.Workbook()
    if date1904:
        wb.epoch = CALENDAR_MAC_1904
    wb.remove(wb.active)
    if long_rows:
        ws = wb.create_sheet("长文本")
        for r, (label, t) in enumerate(long_rows, start=2):
            ws.cell(row=r, column=2, value=label)
            ws.cell(row=r, column=3, value=t)
        base = len(long_rows) + 2
        for r in range(20):  # twenty remarks of 5,000 characters, ten mixed of 3,000
            ws.cell(row=base + r, column=3, value=text("C", 5000, r))
        for r in range(10):
            ws.cell(row=base + 20 + r, column=4, value=text("M", 3000, r))
        ws = wb.create_sheet("多文本")
        for i, t in enumerate(many_texts()):
            ws.cell(row=i // 3 + 1, column=i % 3 + 1, value=t)
    ws = wb.create_sheet("数")
    for r, n in enumerate(NUMBERS, start=1):
        ws.cell(row=r, column=1, value=n)
        ws.cell(row=r, column=2, value=-n if n else n)
    for c in range(4, 10):
        ws.cell(row=len(NUMBERS) + 1, column=c, value=c * 7)
    ws = wb.create_sheet("日期")
    for r, d in enumerate(DATES_1904 if date1904 else DATES_1900, start=1):
        ws.cell(row=r, column=1, value=d).number_format = DATE
    for r, d in enumerate(STAMPS, start=1):
        ws.cell(row=r, column=3, value=d).number_format = STAMP
    for r, t in enumerate(TIMES, start=1):
        ws.cell(row=r, column=4, value=t).number_format = TIME
    # A rota of hours, each an hour after the one above, and the day of each.
    ws.cell(row=1, column=6, value=datetime.datetime(2023, 3, 15)).number_format = STAMP
    for r in range(1, 26):
        if r > 1:
            ws.cell(row=r, column=6, value=f"=F{r - 1}+1/24").number_format = STAMP
        ws.cell(row=r, column=7, value=f"=F{r}").number_format = DATE
    ws = wb.create_sheet("真假空")
    ws["A1"] = True
    ws["B1"] = False
    ws["A2"].number_format = DATE  # styled, empty
    ws["C2"] = "中间"
    ws["E4"] = True
    for c in "ABCDE":
        ws[f"{c}3"].number_format = "0.00"
    wb.save(path)


def write(folder):
    rows = long_texts()
    xlwt_book(os.path.join(folder, "xlwt.xls"), False, rows, 20)
    xlwt_book(os.path.join(folder, "xlwt1904.xls"), True, [], 0)
    crafted_book(os.path.join(folder, "拼接.xls"))
    chart_first_book(os.path.join(folder, "图表在前.xls"))
    calc_source(os.path.join(folder, "calc.xlsx"), False, rows)
    calc_source(os.path.join(folder, "calc1904.xlsx"), True, [])


# --- survey -------------------------------------------------------------------------------------

def workbook_stream(path):
    """The workbook stream of a compound document (read here: Debian has no olefile)."""
    b = open(path, "rb").read()
    assert b[:8] == bytes.fromhex("D0CF11E0A1B11AE1"), path
    ssz = 1 << struct.unpack_from("<H", b, 30)[0]
    mssz = 1 << struct.unpack_from("<H", b, 32)[0]
    nfat, dirstart, _, cutoff, minifat, _, difat, _ = struct.unpack_from("<iiiiiiii", b, 44)

    def sect(i):
        return b[512 + i * ssz: 512 + (i + 1) * ssz]

    fatsecs = list(struct.unpack_from("<109i", b, 76))
    while difat >= 0:
        s = sect(difat)
        fatsecs += struct.unpack_from(f"<{ssz // 4 - 1}i", s)
        difat = struct.unpack_from("<i", s, ssz - 4)[0]
    fat = []
    for f in fatsecs[:nfat]:
        fat += struct.unpack(f"<{ssz // 4}i", sect(f))

    def chain(start):
        out = []
        while start >= 0:
            out.append(sect(start))
            start = fat[start]
        return b"".join(out)

    dirs = chain(dirstart)
    entries = []
    for i in range(len(dirs) // 128):
        e = dirs[i * 128:(i + 1) * 128]
        nl = struct.unpack_from("<H", e, 64)[0]
        entries.append((e[:max(nl - 2, 0)].decode("utf-16-le"), e[66]) + struct.unpack_from("<iI", e, 116))
    mini = chain(entries[0][2])
    minifat_bytes = chain(minifat) if minifat >= 0 else b""
    minifat_list = struct.unpack(f"<{len(minifat_bytes) // 4}i", minifat_bytes)
    for name, kind, start, size in entries:
        if name in ("Workbook", "Book") and kind == 2:
            if size >= cutoff:
                return chain(start)[:size]
            out = []
            while start >= 0:
                out.append(mini[start * mssz:(start + 1) * mssz])
                start = minifat_list[start]
            return b"".join(out)[:size]
    raise ValueError("no workbook stream in " + path)


def records(stream):
    i = 0
    while i + 4 <= len(stream):
        t, n = struct.unpack_from("<HH", stream, i)
        yield i, t, stream[i + 4:i + 4 + n]
        i += 4 + n


def sst_breaks(chunks, found):
    """Counts where the SST's strings meet the ends of its records; gives each string's length
    in UTF-16 units and its number of rich text runs."""
    ci, off = 0, 8
    count = struct.unpack_from("<I", chunks[0], 4)[0]
    strings = []
    for _ in range(count):
        if off >= len(chunks[ci]):
            found["string starts a record" if len(chunks[ci]) == LIMIT else "short record"] += 1
            ci, off = ci + 1, 0
        c = chunks[ci]
        cch, flags = struct.unpack_from("<HB", c, off)
        off += 3
        runs = ext = 0
        if flags & 8:
            runs = struct.unpack_from("<H", c, off)[0]
            off += 2
        if flags & 4:
            ext = struct.unpack_from("<I", c, off)[0]
            off += 4
        left, wide = cch, flags & 1
        while True:
            width = 2 if wide else 1
            take = min(left, (len(chunks[ci]) - off) // width)
            last = struct.unpack_from("<H", chunks[ci], off + (take - 1) * 2)[0] if wide and take else 0
            off += take * width
            left -= take
            if left == 0:
                break
            ci, off = ci + 1, 1
            now = chunks[ci][0] & 1
            found[("wide" if wide else "narrow") + " to " + ("wide" if now else "narrow")] += 1
            if wide and 0xD800 <= last < 0xDC00:
                found["inside a surrogate pair"] += 1
            wide = now
        strings.append((cch, runs))
        for what, size in (("rich text runs", runs * 4), ("phonetic block", ext)):
            if size and off == len(chunks[ci]):
                found[what + " start a record"] += 1
            while size:
                if off == len(chunks[ci]):
                    ci, off = ci + 1, 0
                take = min(size, len(chunks[ci]) - off)
                off += take
                size -= take
                if size:
                    found[what + " split"] += 1
    return strings


NAMES = {0x00FD: "LABELSST", 0x0204: "LABEL", 0x00D6: "RSTRING", 0x0203: "NUMBER", 0x027E: "RK",
         0x00BD: "MULRK", 0x0201: "BLANK", 0x00BE: "MULBLANK", 0x0006: "FORMULA"}


def survey(path):
    stream = workbook_stream(path)
    recs = list(records(stream))
    out = {"sheets": [], "records": collections.Counter(), "rk": collections.Counter(),
           "breaks": collections.Counter(), "biff": 0, "date1904": False, "booleans": []}
    sst = []
    starts = sorted((struct.unpack_from("<I", d)[0], k) for k, (_, _, d) in
                    enumerate(r for r in recs if r[1] == 0x0085))

    def sheet_at(pos):  # the number of the sheet whose substream holds pos
        return max((k for start, k in starts if start <= pos), default=-1)

    for k, (pos, t, d) in enumerate(recs):
        if t in (0x0809,) and not out["biff"]:
            out["biff"] = 8 if struct.unpack_from("<H", d)[0] == 0x0600 else 5
        if t == 0x0085:
            if out["biff"] == 8:
                name = d[8:8 + d[6]].decode("latin-1") if d[7] == 0 else d[8:8 + 2 * d[6]].decode("utf-16-le")
            else:
                name = "?"
            out["sheets"].append([name, d[5]])
        elif t == 0x0022:
            out["date1904"] = struct.unpack_from("<H", d)[0] == 1
        elif t == 0x00FC:
            sst = [d]
            j = k + 1
            while recs[j][1] == 0x003C:
                sst.append(recs[j][2])
                j += 1
            out["records"]["CONTINUE of SST"] = len(sst) - 1
        elif t in NAMES:
            out["records"][NAMES[t]] += 1
        elif t == 0x0205:
            out["records"]["BOOLERR error" if d[7] else "BOOLERR boolean"] += 1
            if not d[7]:
                out["booleans"].append([sheet_at(pos)] + list(struct.unpack_from("<HH", d)) + [d[6]])
        if t == 0x0006 and d[12:14] == b"\xff\xff" and d[6] == 1:  # a formula's boolean result
            out["booleans"].append([sheet_at(pos)] + list(struct.unpack_from("<HH", d)) + [d[8]])
        if t in (0x027E, 0x00BD):
            rks = [d[6:10]] if t == 0x027E else [d[4 + 6 * i + 2:4 + 6 * i + 6] for i in range((len(d) - 6) // 6)]
            for rk in rks:
                v = struct.unpack("<I", rk)[0]
                out["rk"][("integer" if v & 2 else "float") + (" x100" if v & 1 else "")] += 1
    # Cells of rich texts (with formatting runs) longer than LibreOffice keeps in one paragraph:
    # it shows them with a line break after every 16,367 UTF-16 units.
    out["long rich texts"] = []
    if sst:
        strings = sst_breaks(sst, out["breaks"])
        for pos, t, d in recs:
            if t == 0x00FD:
                row, col, _, index = struct.unpack("<HHHI", d)
                cch, runs = strings[index]
                if runs and cch > 16367:
                    out["long rich texts"].append([sheet_at(pos), row, col])
    return out


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
    else:
        print(json.dumps({os.path.basename(p): survey(p) for p in sys.argv[2:]}, ensure_ascii=False))
