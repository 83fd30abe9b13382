// What keeps the windows' words whole whatever font the desktop gives and however narrow the screen:
// a text that wraps inside a long word too, and a row of buttons that takes a second line.
#pragma once
#include <QLayout>
#include <QSize>
#include <QTextEdit>
#include <vector>

class QWidget;

namespace rovlak {

// The size a window opens with: `wanted`, within the screen it opens on with room for the frame the
// window manager gives it (a larger font or a scaled desktop makes the screen smaller in the
// window's own units: 1024x768 at 1.25 is 819x614).
QSize WithinScreen(const QWidget& window, QSize wanted);

// Text shown whole at any width: wrapped between words, and inside a word (a path of a long folder
// name) where it must; as high as its lines, up to `mostLines` (0: all), scrolling past them;
// selectable, as a label's.
class TextView : public QTextEdit {
  Q_OBJECT
 public:
  explicit TextView(QWidget* parent = nullptr, int mostLines = 0);
  QString text() const { return toPlainText(); }
  void setText(const QString& text);
  // The height its lines take at the width (its frame included), up to mostLines.
  int heightForWidth(int width) const override;
  bool hasHeightForWidth() const override { return true; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The height all its lines take at its present width, and at another.
  int WholeHeight() const;
  int HeightOfLinesAt(int width) const;

 private:
  int mostLines_;
};

// Buttons in a row, taking as many rows as the width needs: a button is never narrower than its
// words. Those added with `right` stand at the right end of the last row.
class ButtonRows : public QLayout {
 public:
  explicit ButtonRows(QWidget* parent = nullptr);
  ~ButtonRows() override;
  void addWidget(QWidget* widget, bool right = false);
  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return Arrange(QRect(0, 0, width, 0), false); }
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Places the items within rect (or only measures); the height they take.
  int Arrange(const QRect& rect, bool place) const;
  std::vector<QLayoutItem*> items_;
  std::vector<bool> right_;
};

}  // namespace rovlak
