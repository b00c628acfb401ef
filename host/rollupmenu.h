#pragma once
#include <QIcon>
#include <QWidget>

class QListWidget;
class QToolButton;

namespace tc::host {

// The roll-up menu: one group whose header shows the caption of the toolbar entry last clicked,
// with the entry's items (picture above caption) below it.
class RollupMenu : public QWidget {
  Q_OBJECT
public:
  explicit RollupMenu(QWidget *parent = nullptr);

  void clearItems();
  void addItem(const QString &caption, const QIcon &icon);
  void setHeader(const QString &caption, const QIcon &icon = {});
  QString header() const;
  int itemCount() const;
  QString itemCaption(int index) const;
  QStringList itemCaptions() const;
  QListWidget *list() const { return m_list; }
  QToolButton *headerButton() const { return m_header; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

signals:
  // item is -1 when the group header was clicked.
  void itemClicked(int group, int item);

private:
  QSize itemSize() const;
  QToolButton *m_header;
  QListWidget *m_list;
};

} // namespace tc::host
