/*
 * Fits text, rows of buttons and whole windows into the room there is. The text view answers the
 * layout's question of height for a given width by measuring a copy of its document, and past its
 * line limit it scrolls. The button layout breaks its items into rows with one routine that both
 * measures and places, so the height it reports matches what it then draws.
 */
#include "desktop/ui/whole_text.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTextDocument>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <memory>

namespace rovlak {

namespace {

// What a window manager's frame takes: borders and a title bar.
constexpr QSize kFrame(24, 48);

QRect Room(const QWidget& window) {
  const QScreen* screen = window.screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

// Leaves room for the frame: on an available area of 1024 by 768, a wanted 1000 by 800 becomes
// 1000 by 720. The lower bound of 1 by 1 keeps the size valid on a tiny screen.
QSize WithinScreen(const QWidget& window, QSize wanted) {
  return wanted.boundedTo(Room(window).size() - kFrame).expandedTo(QSize(1, 1));
}

TextView::TextView(QWidget* parent, int mostLines) : QTextEdit(parent), mostLines_(mostLines) {
  setReadOnly(true);
  setFrameShape(QFrame::NoFrame);
  setLineWrapMode(QTextEdit::WidgetWidth);
  // Breaking inside a word lets a long path fit, which is why the horizontal scroll bar can stay
  // off.
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setTabChangesFocus(true);
  // A file dropped on it belongs to its window, as everywhere else there.
  setAcceptDrops(false);
  viewport()->setAcceptDrops(false);
  document()->setDocumentMargin(2);
  // On the window's colour, as a label.
  viewport()->setBackgroundRole(QPalette::Window);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Without this flag a layout would not ask for heightForWidth and would use the size hint's
  // height alone.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// Taken as plain text, so angle brackets show as typed; the layout is then told that the height
// may have changed.
void TextView::setText(const QString& text) {
  setPlainText(text);
  updateGeometry();
}

// Measures a clone, so the document on screen keeps its own layout width. The frame comes off the
// width and goes back onto the height; the width stays at 1 or more because a negative one would
// turn wrapping off.
int TextView::HeightOfLinesAt(int width) const {
  const std::unique_ptr<QTextDocument> doc(document()->clone());
  doc->setDefaultFont(font());
  doc->setDefaultTextOption(document()->defaultTextOption());
  doc->setDocumentMargin(document()->documentMargin());
  doc->setTextWidth(std::max(1, width - 2 * frameWidth()));
  return static_cast<int>(std::ceil(doc->size().height())) + 2 * frameWidth();
}

int TextView::heightForWidth(int width) const {
  const int whole = HeightOfLinesAt(width);
  if (mostLines_ <= 0) return whole;
  // With a limit of 3 lines, a spacing of 15, margins of 2 and no frame this is 49; a limit of
  // zero or less means none.
  const int most = fontMetrics().lineSpacing() * mostLines_ + 2 * static_cast<int>(document()->documentMargin()) +
                   2 * frameWidth();
  return std::min(whole, most);
}

// The uncapped height at the present width; the frame is added because HeightOfLinesAt takes it
// off again.
int TextView::WholeHeight() const { return HeightOfLinesAt(viewport()->width() + 2 * frameWidth()); }

QSize TextView::sizeHint() const {
  const int width = QTextEdit::sizeHint().width();
  return {width, heightForWidth(width)};
}

QSize TextView::minimumSizeHint() const {
  const int width = fontMetrics().averageCharWidth() * 12;
  // One line is enough, as the rest scrolls; the 4 is the document margin of 2 set in the
  // constructor, above and below.
  return {width, std::min(heightForWidth(width), fontMetrics().lineSpacing() + 4 + 2 * frameWidth())};
}

ButtonRows::ButtonRows(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

ButtonRows::~ButtonRows() {
  // The layout owns its items but not the widgets in them, which belong to their parent widget.
  for (QLayoutItem* item : items_) delete item;
}

void ButtonRows::addWidget(QWidget* widget, bool right) {
  addChildWidget(widget);
  items_.push_back(new QWidgetItem(widget));
  // right_ runs parallel to items_, so whatever adds or removes an entry must do so in both.
  right_.push_back(right);
  invalidate();
}

void ButtonRows::addItem(QLayoutItem* item) {
  items_.push_back(item);
  right_.push_back(false);
}

QLayoutItem* ButtonRows::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

// The caller becomes the owner of the returned item.
QLayoutItem* ButtonRows::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  right_.erase(right_.begin() + index);
  return item;
}

// The widest and the tallest item decide, since the rows can break down to one item each.
QSize ButtonRows::minimumSize() const {
  QSize size;
  for (QLayoutItem* item : items_)
    if (!item->isEmpty()) size = size.expandedTo(item->sizeHint());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize ButtonRows::sizeHint() const {
  // spacing() can be negative when no value is set, hence the floor of zero.
  const int gap = std::max(spacing(), 0);
  int width = 0, height = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    width += (width > 0 ? gap : 0) + item->sizeHint().width();
    height = std::max(height, item->sizeHint().height());
  }
  const QMargins m = contentsMargins();
  return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void ButtonRows::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  Arrange(rect, true);
}

// Returns the height of all rows with margins; items move only when `place` is set. In a width of
// 200 with a gap of 6, left items of 80 and 80 use 166; a right one of 60 would need 232 and so
// opens a second row.
int ButtonRows::Arrange(const QRect& rect, bool place) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  const int gap = std::max(spacing(), 0);
  // The rows, each a list of items with their widths; the right-hand group goes on the last row
  // where it fits beside what is there, else on a row of its own.
  struct Row {
    std::vector<std::pair<QLayoutItem*, int>> left, right;
    int height = 0;
  };
  std::vector<Row> rows(1);
  int used = 0;
  int rightWidth = 0;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (right_[i] && !items_[i]->isEmpty()) rightWidth += (rightWidth > 0 ? gap : 0) + items_[i]->sizeHint().width();
  bool rightPlaced = false;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    QLayoutItem* item = items_[i];
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    if (right_[i]) {
      if (!rightPlaced) {
        rightPlaced = true;
        // The first right-hand item decides with the width of the whole group, so the group is not
        // split for lack of room.
        if (used > 0 && used + gap + rightWidth > area.width()) {
          rows.emplace_back();
          used = 0;
        }
      }
      rows.back().right.push_back({item, hint.width()});
      rows.back().height = std::max(rows.back().height, hint.height());
      continue;
    }
    // An item wider than the area still goes on an empty row, so no blank row comes before it.
    if (used > 0 && used + gap + hint.width() > area.width()) {
      rows.emplace_back();
      used = 0;
    }
    used += (used > 0 ? gap : 0) + hint.width();
    rows.back().left.push_back({item, hint.width()});
    rows.back().height = std::max(rows.back().height, hint.height());
  }
  int y = area.y();
  for (const Row& row : rows) {
    if (place) {
      int x = area.x();
      for (const auto& [item, width] : row.left) {
        item->setGeometry(QRect(x, y, width, row.height));
        x += width + gap;
      }
      // QRect::right() is the last pixel inside, hence the 1. Going backwards from the edge keeps
      // the items in the order they were added.
      x = area.right() + 1;
      for (auto it = row.right.rbegin(); it != row.right.rend(); ++it) {
        x -= it->second;
        it->first->setGeometry(QRect(x, y, it->second, row.height));
        x -= gap;
      }
    }
    y += row.height + gap;
  }
  const QMargins m = contentsMargins();
  // The loop leaves one gap too many below the last row; two rows of 25 with a gap of 6 end at 62
  // and give 56.
  return y - gap - area.y() + m.top() + m.bottom();
}

}  // namespace rovlak
