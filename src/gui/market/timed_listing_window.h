#pragma once
// 窗口_批量定时上架: the layout of a batch window for putting warehouse items on sale at a
// chosen time. None of its controls acts: nothing is loaded, sent or stored, and the seller
// can only look at it and close it.

#include <QDialog>

#include <string>

namespace tavrilo::gui {

class TimedListingWindow final : public QDialog {
  Q_OBJECT

 public:
  // `support_contact` (GBK) ends the caption.
  explicit TimedListingWindow(const std::string& support_contact, QWidget* parent = nullptr);
};

}  // namespace tavrilo::gui
