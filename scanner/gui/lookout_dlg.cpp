#include "scanner/gui/lookout_dlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/qt/event_pump.h"
#include "platform/qt/dialog_units.h"
#include "scanner/firmware_handover.h"
#include "scanner/gui/icons.h"
#include "scanner/gui/template_order.h"
#include "scanner/lookout_texts.h"
#include "scanner/scan_view.h"
#include "scanner/settings_form.h"

namespace {

// A click on the list's empty space clears the selection, so no button acts on a row that
// is no longer highlighted.
class EmptySpaceClick : public QObject {
 public:
  EmptySpaceClick(QTableWidget* list, std::function<void()> onEmpty)
      : QObject(list), list_(list), onEmpty_(std::move(onEmpty)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) {
      const auto* click = static_cast<QMouseEvent*>(event);
      if (!list_->indexAt(click->position().toPoint()).isValid()) onEmpty_();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QTableWidget* list_;
  std::function<void()> onEmpty_;
};

// Tells when the list's room changes its width (a resized window, a vertical scroll bar that
// comes or goes), so that the columns are shared out anew.
class WidthChange : public QObject {
 public:
  WidthChange(QWidget* watched, std::function<void()> onChange)
      : QObject(watched), onChange_(std::move(onChange)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      const auto* resize = static_cast<QResizeEvent*>(event);
      if (resize->size().width() != resize->oldSize().width()) onChange_();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> onChange_;
};

// What each column needs in the list's font and style: its title, and the widest of its
// fixed-form texts in a cell (the cell's margins and grid line included). The sort arrow gets
// no room of its own: on an 800 px screen that room would push the IP address behind the
// scroll bar; on the one sorted column the arrow may shorten the title instead.
std::array<int, kColumnCount> LeastColumnWidths(const QTableWidget& list) {
  const QHeaderView* header = list.horizontalHeader();
  QStyleOptionViewItem cell;
  cell.initFrom(&list);
  cell.font = list.font();
  cell.features = QStyleOptionViewItem::HasDisplay;
  cell.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
  const int grid = list.showGrid() ? 1 : 0;
  std::array<int, kColumnCount> least{};
  for (int column = 0; column < kColumnCount; ++column) {
    int width = header->sectionSizeHint(column);
    for (const std::string& text : WidestColumnTexts(column)) {
      cell.text = QString::fromStdString(text);
      width = std::max(
          width,
          list.style()->sizeFromContents(QStyle::CT_ItemViewItem, &cell, QSize(), &list).width() + grid);
    }
    least[static_cast<std::size_t>(column)] = width;
  }
  return least;
}

// The status label shows as much of its text as fits and ends it with "...": the address
// being scanned makes the text longer, and the label must not widen the window for it.
class ElidingLabel : public QLabel {
 public:
  ElidingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect area = contentsRect();
    style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(),
                          fontMetrics().elidedText(text(), Qt::ElideRight, area.width()), foregroundRole());
  }
};

}  // namespace

CLookoutDlg::CLookoutDlg(LookoutSettings& app, LookoutPeers peers, QWidget* parent)
    : QDialog(parent), app_(app), peers_(std::move(peers)), scan_(&OnScanResult, this) {
  BuildWindow();

  // OnInitDialog: the route to the default address, the run's settings, Firmhand.
  if (peers_.addRoute) peers_.addRoute();
  scanSettings_ = MakeScanSettings(app_, peers_.config);
  OfferLocalSubnets(peers_.localSubnets ? peers_.localSubnets() : std::vector<std::string>(), scanSettings_);
  RefreshStatusLabel();

  firmhand_ = FindFirmhand(peers_.programDir);
  configure_->setEnabled(false);
  visit_->setEnabled(false);
  update_->setEnabled(firmhand_.found);

  if (app_.firstRun) {
    QMetaObject::invokeMethod(
        this, [this] { OnFirstStart(); }, Qt::QueuedConnection);
  } else if (scanSettings_.autoscan) {
    QMetaObject::invokeMethod(
        this, [this] { OnBnClickedRefresh(); }, Qt::QueuedConnection);
  }
}

CLookoutDlg::~CLookoutDlg() {
  // Probes may be waiting for this window; they are served while they end.
  scan_.StopScan(true);
  OnDestroy();
}

void CLookoutDlg::BuildWindow() {
  setWindowTitle(TemplateText(kMainTemplate, kCaption));
  setWindowIcon(LookoutIcon(kIconMain));
  setWindowFlag(Qt::WindowMinMaxButtonsHint, true);

  status_ = new ElidingLabel(TemplateText(kMainTemplate, 1002), this);
  QFont bold = status_->font();
  bold.setWeight(QFont::Bold);
  status_->setFont(bold);
  settings_ = new QPushButton(LookoutIcon(kIconSettings), TemplateText(kMainTemplate, 1003), this);
  refresh_ = new QPushButton(LookoutIcon(kIconSearch), TemplateText(kMainTemplate, 1004), this);
  configure_ = new QPushButton(TemplateText(kMainTemplate, 1005), this);
  configure_->hide();  // a place kept for a configuration that does nothing yet
  visit_ = new QPushButton(LookoutIcon(kIconVisit), TemplateText(kMainTemplate, 1006), this);
  update_ = new QPushButton(LookoutIcon(kIconUpdate), TemplateText(kMainTemplate, 1007), this);
  exit_ = new QPushButton(TemplateText(kMainTemplate, 1), this);
  exit_->setDefault(true);
  progress_ = new QProgressBar(this);
  progress_->setTextVisible(false);
  progress_->setValue(0);

  list_ = new QTableWidget(0, kColumnCount, this);
  QStringList titles;
  for (int column = 0; column < kColumnCount; ++column) titles << TableText(IDS_COLUMN_DEVICE + column);
  list_->setHorizontalHeaderLabels(titles);
  list_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // A bold title for the selected row's cells would no longer fit its column.
  list_->horizontalHeader()->setHighlightSections(false);
  list_->horizontalHeader()->setSectionsClickable(true);
  list_->verticalHeader()->hide();
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setShowGrid(true);
  list_->setWordWrap(false);
  // The columns follow the list's width: Location takes what is left, and a scroll bar comes
  // only when even the least widths do not fit.
  columnLeast_ = LeastColumnWidths(*list_);
  FitColumns();
  list_->viewport()->installEventFilter(new WidthChange(list_->viewport(), [this] { FitColumns(); }));
  // Tab goes on to the buttons; the arrow keys move through the rows.
  list_->setTabKeyNavigation(false);
  list_->viewport()->installEventFilter(new EmptySpaceClick(list_, [this] {
    list_->clearSelection();
    UpdateButtons(-1);
  }));

  const int buttonHeight = DialogUnitsToPixels(*this, 85, 26).height();
  for (QPushButton* button : {refresh_, configure_, visit_, update_, exit_}) {
    button->setMinimumHeight(buttonHeight);
    button->setIconSize(QSize(24, 24));
  }

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(refresh_);
  buttons->addSpacing(buttonHeight / 2);
  buttons->addWidget(configure_);
  buttons->addWidget(visit_);
  buttons->addWidget(update_);
  buttons->addStretch();

  auto* top = new QHBoxLayout;
  top->addWidget(status_, 1);
  top->addWidget(settings_);

  auto* grid = new QGridLayout(this);
  grid->addLayout(top, 0, 0);
  grid->addWidget(list_, 1, 0);
  grid->addLayout(buttons, 1, 1);
  grid->addWidget(progress_, 2, 0);
  grid->addWidget(exit_, 2, 1);
  grid->setRowStretch(1, 1);
  grid->setColumnStretch(0, 1);

  // The about box's entry: window managers take no entries of programs in their menus.
  const QString about = TableText(IDS_ABOUTBOX);
  if (!about.isEmpty()) {
    auto* menu = new QMenuBar(this);
    menu->addAction(about, this, [this] { ShowAbout(); });
    grid->setMenuBar(menu);
  }

  FollowTemplateOrder({exit_, list_, settings_, refresh_, configure_, visit_, update_});

  connect(refresh_, &QPushButton::clicked, this, [this] { OnBnClickedRefresh(); });
  connect(settings_, &QPushButton::clicked, this, [this] { OnBnClickedSettings(); });
  connect(visit_, &QPushButton::clicked, this, [this] { OnBnClickedVisit(); });
  connect(update_, &QPushButton::clicked, this, [this] { OnBnClickedUpdate(); });
  connect(exit_, &QPushButton::clicked, this, [this] { accept(); });
  connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { OnColumnClicked(column); });
  connect(list_, &QTableWidget::itemSelectionChanged, this, [this] {
    if (showingRows_) return;
    const auto rows = list_->selectionModel()->selectedRows();
    UpdateButtons(rows.isEmpty() ? -1 : rows.front().row());
  });

  // The template's size, but no more than the screen's free area: on a small screen the list
  // and the status label give way, the buttons keep their size. The frame is taken off once
  // it is known (showEvent).
  resize(DialogUnitsToPixels(*this, 652, 320).boundedTo(screen()->availableSize()));
}

void CLookoutDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  frame_.Reset();  // each show places the window anew
  KeepFrameOnScreen();
}

void CLookoutDlg::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  KeepFrameOnScreen();
}

void CLookoutDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  KeepFrameOnScreen();
}

void CLookoutDlg::KeepFrameOnScreen() {
  // A window the user moves later is left where it is put: only a new frame refits the window.
  if (!frame_.NewFrame(*this)) return;
  // The whole window, frame included, keeps to the screen's free area. The dialog centred
  // itself by its old size, so it is centred again when that changed.
  const QRect room = screen()->availableGeometry();
  const QSize before = size();
  resize(before.boundedTo(room.size() - (frameGeometry().size() - before)));
  const bool moved = testAttribute(Qt::WA_Moved);
  if (size() != before && !moved) adjustPosition(parentWidget());
  platform::MoveFrameInto(*this, room);
  setAttribute(Qt::WA_Moved, moved);  // no place of the user's: the next show centres it again
}

void CLookoutDlg::FitColumns() {
  const std::array<int, kColumnCount> widths = ColumnWidths(columnLeast_, list_->viewport()->width());
  for (int column = 0; column < kColumnCount; ++column)
    list_->setColumnWidth(column, widths[static_cast<std::size_t>(column)]);
}

void CLookoutDlg::OnFirstStart() {
  OnBnClickedSettings();
  if (app_.firstRun && scanSettings_.autoscan) {
    QMetaObject::invokeMethod(
        this, [this] { OnBnClickedRefresh(); }, Qt::QueuedConnection);
  }
}

void CLookoutDlg::OnBnClickedRefresh() {
  if (busy_ || ended_) return;
  if (scanning_) {
    // The button keeps the focus through the stop: disabled while focused, it would pass the
    // focus on to "Update Firmware", where the next Space would start Firmhand.
    const bool focused = focusWidget() == refresh_;
    if (focused) refresh_->clearFocus();
    refresh_->setEnabled(false);
    if (StopScan()) FinishScan();
    SetIdle();
    if (focused) refresh_->setFocus();
    if (closeAfterStop_ >= 0) Close(closeAfterStop_);
    return;
  }
  StartScan();
}

void CLookoutDlg::StartScan() {
  found10_ = false;
  refresh_->setIcon(LookoutIcon(kIconStop));
  settings_->setEnabled(false);
  devices_.Clear();
  ShowSortOrder();
  ShowRows();
  UpdateButtons(-1);
  progress_->setRange(0, std::max(ProbeCount(scanSettings_), 1));
  progress_->setValue(0);
  refresh_->setText(TableText(IDS_STOP_SEARCH));

  scan_.Configure(scanSettings_, peers_.config);
  scanning_ = true;
  setCursor(Qt::BusyCursor);
  busy_ = true;
  const Result started = scan_.StartScan(true);
  busy_ = false;
  if (!started.ok && scanning_) {
    // The scan thread did not come up: the scan ends here, as one that found nothing.
    if (StopScan()) FinishScan();
    SetIdle();
  }
  if (closeAfterStop_ >= 0) Close(closeAfterStop_);
}

bool CLookoutDlg::StopScan() {
  busy_ = true;
  setCursor(Qt::WaitCursor);
  const bool mustFinish = scan_.StopScan(true);
  setCursor(Qt::ArrowCursor);
  busy_ = false;
  return mustFinish;
}

void CLookoutDlg::SetIdle() {
  scanning_ = false;
  refresh_->setIcon(LookoutIcon(kIconSearch));
  refresh_->setText(TableText(IDS_START_SEARCH));
  refresh_->setEnabled(true);
  settings_->setEnabled(true);
  progress_->setValue(0);
  setCursor(Qt::ArrowCursor);
}

void CLookoutDlg::HandleScanResult(const DeviceRecord& record) {
  RefreshStatusLabel(record.endOfScan ? std::string() : record.ip);
  if (scanning_) progress_->setValue(std::min(progress_->value() + 1, progress_->maximum()));
  if (record.valid) AddDeviceRow(record);
  if (record.endOfScan) {
    FinishScan();
    SetIdle();
    RefreshStatusLabel();
  }
}

void CLookoutDlg::AddDeviceRow(const DeviceRecord& record) {
  if (record.ip == "10.10.10.10") found10_ = true;
  const int before = devices_.Count();
  const int row = devices_.Add(record);
  if (row != before) {
    ShowRows();  // the "No device found" row went
    return;
  }
  // One more row at the end: the rows above and the selection stay as they are.
  showingRows_ = true;
  list_->insertRow(row);
  const auto& cells = devices_.Rows().back().cells;
  for (int column = 0; column < kColumnCount; ++column) {
    list_->setItem(row, column,
                   new QTableWidgetItem(QString::fromStdString(cells[static_cast<std::size_t>(column)])));
  }
  showingRows_ = false;
}

void CLookoutDlg::FinishScan() {
  const bool hadRows = devices_.Count() > 0;
  const int selected = devices_.Finish(LookoutText(IDS_NO_DEVICE));
  ShowRows();
  if (hadRows) {
    list_->setFocus();
    UpdateButtons(selected);
  }
  if (NoRouteDue(scanSettings_, found10_, peers_.isAdmin && peers_.isAdmin(), app_.noRouteOff)) {
    if (const std::optional<bool> dontShow = peers_.dialogs.AskNoRoute()) app_.noRouteOff = *dontShow;
  }
}

void CLookoutDlg::ShowRows() {
  showingRows_ = true;
  const auto& rows = devices_.Rows();
  list_->setRowCount(static_cast<int>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (int column = 0; column < kColumnCount; ++column) {
      const std::string& cell = rows[r].cells[static_cast<std::size_t>(column)];
      auto* item = list_->item(static_cast<int>(r), column);
      if (item == nullptr) {
        item = new QTableWidgetItem;
        list_->setItem(static_cast<int>(r), column, item);
      }
      item->setText(QString::fromStdString(cell));
    }
  }
  ShowSelection();
  showingRows_ = false;
}

void CLookoutDlg::ShowSelection() {
  const bool wasShowing = showingRows_;
  showingRows_ = true;
  if (devices_.Selected() >= 0) {
    list_->selectRow(devices_.Selected());
  } else {
    list_->clearSelection();
  }
  showingRows_ = wasShowing;
}

void CLookoutDlg::UpdateButtons(int index) {
  devices_.Select(index);
  ShowSelection();
  const DeviceButtons buttons = ButtonsFor(devices_.SelectedDevice(), firmhand_.found);
  configure_->setEnabled(buttons.configure);
  visit_->setEnabled(buttons.visit);
  update_->setEnabled(buttons.update);
}

void CLookoutDlg::OnColumnClicked(int column) {
  devices_.SortBy(column);
  ShowSortOrder();
  ShowRows();
}

void CLookoutDlg::ShowSortOrder() {
  QHeaderView* header = list_->horizontalHeader();
  header->setSortIndicatorShown(devices_.SortColumn() >= 0);
  header->setSortIndicator(devices_.SortColumn(),
                           devices_.SortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void CLookoutDlg::OnBnClickedVisit() {
  if (const DeviceRecord* device = devices_.SelectedDevice()) {
    // The browser's start reports nothing on failure.
    (void)peers_.shell.OpenUrl(VisitAddress(*device, scanSettings_.useHttps != 0));
  }
}

void CLookoutDlg::OnBnClickedSettings() {
  ScanSettings edited = scanSettings_;
  if (!peers_.dialogs.EditSettings(edited)) return;
  TakeEditedSettings(edited, scanSettings_);
  RefreshStatusLabel();
}

void CLookoutDlg::OnBnClickedUpdate() {
  // The row is copied: late reports may rebuild the list while a question is open.
  std::optional<DeviceRecord> device;
  if (const DeviceRecord* selected = devices_.SelectedDevice()) device = *selected;
  // For a REST device the previous search stands.
  if (!device || !device->rest) firmhand_ = FindFirmhand(peers_.programDir);
  HandOverDevice(device ? &*device : nullptr, firmhand_, peers_.config.webHost,
                 HandOverPeers{peers_.dialogs, peers_.boxes, peers_.shell});
}

void CLookoutDlg::ShowAbout() { peers_.dialogs.ShowAbout(); }

void CLookoutDlg::RefreshStatusLabel(const std::string& suffix) {
  status_->setText(QString::fromStdString(FormatStatusLabel(scanSettings_, suffix)));
}

void CLookoutDlg::accept() { Close(QDialog::Accepted); }
void CLookoutDlg::reject() { Close(QDialog::Rejected); }

void CLookoutDlg::Close(int result) {
  if (busy_) {
    closeAfterStop_ = result;
    return;
  }
  if (ended_) return;
  StopScan();
  scanning_ = false;
  OnDestroy();
  QDialog::done(result);
}

void CLookoutDlg::OnDestroy() {
  if (ended_) return;
  ended_ = true;
  StoreScanSettings(scanSettings_, app_);
}

int OnScanResult(const DeviceRecord& record, void* dialog) {
  if (dialog == nullptr) return 0;
  auto* window = static_cast<CLookoutDlg*>(dialog);
  CallOnWindowThread(window, [window, &record] { window->HandleScanResult(record); });
  return 1;
}
