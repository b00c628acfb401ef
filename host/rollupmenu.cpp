/*
 * Builds the roll-up menu from a header button above an icon-mode list. Callers fill it with
 * clearItems and addItem; clicks on the header or an item become itemClicked. Item widths follow
 * the list viewport: addItem sizes each new item with itemSize, and an event filter on the
 * viewport resizes every item again whenever the viewport changes size.
 */
#include "rollupmenu.h"

#include <QEvent>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tc::host {

RollupMenu::RollupMenu(QWidget *parent) : QWidget(parent) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  m_header = new QToolButton(this);
  // The style sheet below selects on these object names, so renaming one drops its styling.
  m_header->setObjectName(QStringLiteral("卷帘菜单_组"));
  m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  m_header->setMinimumHeight(26);
  m_header->setIconSize(QSize(16, 16));
  m_header->setAutoRaise(true);

  m_list = new QListWidget(this);
  m_list->setObjectName(QStringLiteral("卷帘菜单_项"));
  // Icon mode with top-to-bottom flow and no wrapping gives a single column with the picture above
  // the caption; static movement keeps items from being dragged.
  m_list->setViewMode(QListView::IconMode);
  m_list->setFlow(QListView::TopToBottom);
  m_list->setWrapping(false);
  m_list->setMovement(QListView::Static);
  m_list->setResizeMode(QListView::Adjust);
  m_list->setIconSize(QSize(32, 32));
  m_list->setSpacing(2);
  m_list->setWordWrap(true);
  // Items take the viewport width through itemSize, so a horizontal scroll bar is not needed.
  m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_list->setFrameShape(QFrame::NoFrame);

  layout->addWidget(m_header);
  layout->addWidget(m_list, 1);

  setStyleSheet(QStringLiteral(
      "QToolButton#卷帘菜单_组 { font-weight: bold; color: #1f3a60; border: 1px solid #7090b3;"
      " border-radius: 3px; padding: 2px 6px; text-align: left;"
      " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ebf2fc, stop:1 #b4caE8); }"
      "QToolButton#卷帘菜单_组:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
      " stop:0 #fff8dc, stop:1 #ffd66e); border-color: #cd911e; }"
      "QListWidget#卷帘菜单_项 { background: #f3f7fd; }"
      "QListWidget#卷帘菜单_项::item { color: #1f3a60; border-radius: 3px; }"
      "QListWidget#卷帘菜单_项::item:hover { background: #fff1c4; }"
      "QListWidget#卷帘菜单_项::item:selected { background: #ffe39a; color: #1f3a60; }"));

  // The filter watches the viewport rather than the list, because the viewport's width is what
  // itemSize reads.
  m_list->viewport()->installEventFilter(this);

  // The group index is always 0 since the menu has one group; -1 marks the header.
  connect(m_header, &QToolButton::clicked, this, [this] { emit itemClicked(0, -1); });
  connect(m_list, &QListWidget::itemClicked, this,
          [this](QListWidgetItem *item) { emit itemClicked(0, m_list->row(item)); });
}

QSize RollupMenu::itemSize() const {
  // Every item takes the menu's width so that the pictures line up in the middle and long
  // captions wrap instead of being cut.
  const int width = qMax(60, m_list->viewport()->width() - 2 * m_list->spacing() - 2);
  return {width, m_list->iconSize().height() + fontMetrics().height() + 14};
}

bool RollupMenu::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_list->viewport() && event->type() == QEvent::Resize) {
    const QSize size = itemSize();
    for (int i = 0; i < m_list->count(); ++i)
      m_list->item(i)->setSizeHint(size);
  }
  // The resize is only observed; the event is passed on and never consumed.
  return QWidget::eventFilter(watched, event);
}

void RollupMenu::clearItems() { m_list->clear(); }

void RollupMenu::addItem(const QString &caption, const QIcon &icon) {
  auto *item = new QListWidgetItem(icon, caption, m_list);
  item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
  item->setSizeHint(itemSize());
}

void RollupMenu::setHeader(const QString &caption, const QIcon &icon) {
  m_header->setText(caption);
  // A null icon keeps the previous header icon instead of clearing it.
  if (!icon.isNull())
    m_header->setIcon(icon);
}

QString RollupMenu::header() const { return m_header->text(); }
int RollupMenu::itemCount() const { return m_list->count(); }
QString RollupMenu::itemCaption(int index) const {
  auto *item = m_list->item(index);
  // An index outside the list gives an empty caption.
  return item ? item->text() : QString();
}
QStringList RollupMenu::itemCaptions() const {
  QStringList out;
  for (int i = 0; i < m_list->count(); ++i)
    out << m_list->item(i)->text();
  return out;
}

} // namespace tc::host
