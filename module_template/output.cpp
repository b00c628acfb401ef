#include "output.h"

#include "managementwindow.h"
#include "prompts.h"

namespace tc::tmpl {
namespace {
void notYet(QWidget *owner) { inform(owner, QStringLiteral("此功能暂未提供！")); }
} // namespace

void printCommand(ManagementWindow &window) { notYet(&window); }
void exportCommand(ManagementWindow &window) { notYet(&window); }
void importCommand(ManagementWindow &window) { notYet(&window); }
void exportSearchResults(QWidget *owner, const GridModel &) { notYet(owner); }

} // namespace tc::tmpl
