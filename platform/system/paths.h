#pragma once
#include "tc_export.h"
#include <QString>

namespace tc {

// The program folder holds the programs, the module libraries and their data. Every path the
// system uses is relative to it and spelled with the exact case below (Linux is case-sensitive).
TC_API QString programDir();
// Tests and tools point the process at another program folder.
TC_API void setProgramDir(const QString &dir);
// programDir() + "/" + relative; relative uses "/" and the names below.
TC_API QString programPath(const QString &relative);

namespace names {
inline constexpr char database[] = "data/data.dll";
inline constexpr char dataDir[] = "data";
inline constexpr char settings[] = "settings.ini";
inline constexpr char reports[] = "报表";
inline constexpr char style[] = "style";
inline constexpr char buttonFaces[] = "style/按扭";
inline constexpr char bigImageGroup[] = "style/大图片组.pgl";
inline constexpr char rollupImageGroup[] = "style/卷帘菜单菜单图片组.pgl";
inline constexpr char headerPicture[] = "style/1/top.jpg";
inline constexpr char backgroundPicture[] = "style/1/bj.jpg";
inline constexpr char defaultPhoto[] = "style/1/touxiang.jpg";
inline constexpr char updaterPicture[] = "style/1/update.bmp";
inline constexpr char softwareNotes[] = "软件说明.txt";
inline constexpr char helpFile[] = "dovad.html";
inline constexpr char mainProgram[] = "TavrinChurch";
inline constexpr char updater[] = "联网升级";
inline constexpr char replacer[] = "replacer";
} // namespace names

} // namespace tc
