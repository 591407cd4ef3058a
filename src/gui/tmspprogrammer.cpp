#include "tmspprogrammer.h"

#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <variant>

#include "base/integertext.h"
#include "qtext.h"

namespace gf::gui {

namespace {

constexpr int kClientWidth = 919;
constexpr int kClientHeight = 591;
constexpr int kPageLeft = 450;  // the log, the device label and the gauges
constexpr int kPageRight = 906;

constexpr const char* kNoChip = "请先选择芯片型号！";
const char* const kBinaryFilter = "All Binary Files(*.BIN)(*.BIN *.bin)";
const char* const kTextFilter = "MSP430 Text File(.Txt) (*.Txt *.txt)";
const char* const kProjectSuffix = ".POB";
// A gauge's tooltip: its channel as the log names it, and the port it drives.
const char* const kGaugeTip = "C%1: %2";
const char* const kGaugeNoPort = "no port";

// One open-dialog filter: the caption lists the extensions, the patterns take each in lower
// and upper case, since a native dialog may match them case-sensitively.
QString filter(const char* caption, std::initializer_list<const char*> extensions) {
    QStringList shown;
    QStringList patterns;
    for (const char* e : extensions) {
        const QString ext = QString::fromLatin1(e);
        shown << "*." + ext;
        patterns << "*." + ext << "*." + ext.toUpper();
    }
    return QString("%1 (%2)(%3)")
        .arg(QString::fromUtf8(caption), shown.join(','), patterns.join(' '));
}

// A name typed without an extension gets `suffix`: the load dialogs list files by their
// extension, so a file saved without one could not be picked again.
QString withSuffix(QString path, const char* suffix) {
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QString::fromLatin1(suffix);
    }
    return path;
}

// A label too narrow for its text (a deep path) is cut at the front, which keeps the file
// name in sight, and the whole text goes into the tooltip.
void showElided(QLabel* label, const QString& text) {
    const QString shown =
        label->fontMetrics().elidedText(text, Qt::ElideLeft, label->contentsRect().width());
    label->setText(shown);
    label->setToolTip(shown == text ? QString() : text);
}

}  // namespace

QStringList firmwareFilters() {
    return {filter("All MSP430 Files", {"a43", "hex", "ihex", "txt", "out", "elf"}),
            filter("All MSPM0x Files",
                   {"hex", "ihex", "s19", "mot", "srec", "s28", "s37", "txt", "out", "elf"}),
            filter("All Binary Files", {"bin"}),
            filter("All ELF Files", {"out", "elf"}),
            filter("All Firmware Files", {"hex", "a43", "ihex", "mot", "s19", "s28", "s37", "srec",
                                          "txt", "bin", "out", "elf"}),
            "All Files (*)"};
}

TMSPProgrammer::TMSPProgrammer(StationSetup setup, bool unattended, link::PortFactory* ports,
                               QWidget* parent)
    : QMainWindow(parent), driver_(operator_, std::move(setup), ports) {
    setObjectName("TMSPProgrammer");
    setWindowTitle("RZ700MSP Programmer Wizard");
    auto* client = new QWidget(this);
    // The socket tiles sit under the pages, so everything above them stays where it was.
    client->setFixedSize(kClientWidth, kClientHeight + SocketTiles::kHeight);
    setCentralWidget(client);
    operator_.attach(this, station().log(), [this] { showPending(); });
    operator_.setUnattended(unattended);
    station().setCommandLineMode(unattended);

    buildToolBar(client);
    fileLabel_ = new QLabel(client);
    fileLabel_->setObjectName("FileLabel");
    fileLabel_->setGeometry(8, 42, 600, 18);

    infoMemory_ = new QTabWidget(client);
    infoMemory_->setObjectName("InfoMemory");
    infoMemory_->setGeometry(0, 60, kClientWidth, kClientHeight - 60);
    tabSheetChip_ = new QWidget;
    tabSheetChip_->setObjectName("TabSheetChip");
    infoMemory_->addTab(tabSheetChip_, "Chip Setting");
    buildChipPage(tabSheetChip_);
    buildViewPages();
    sockets_ = new SocketTiles(client);
    sockets_->setGeometry(0, kClientHeight, kClientWidth, SocketTiles::kHeight);

    auto* bar = new QStatusBar(this);
    bar->setObjectName("StatusBarX");
    setStatusBar(bar);
    const int widths[] = {180, 180, 300};
    for (std::size_t i = 0; i < statusPanels_.size(); ++i) {
        statusPanels_[i] = new QLabel(bar);
        statusPanels_[i]->setFixedWidth(widths[i]);
        bar->addWidget(statusPanels_[i]);
    }
    buildMenus();

    chipForm_ = new TCHipSelectForm(
        this, [this](const std::string& name, int position, std::uint8_t family) {
            if (!chipChosen_) {
                station().beginChipSelection();
                chipChosen_ = true;
            }
            station().chooseChip(name, position, family);
        });
    editFormH_ = new EditForm(this, "TEditFormH", "请输入（16进制数据）： ", "InfoEditH", 4);
    editForm_ =
        new EditForm(this, "TEditForm", "请输入字符或数字（不超过16个） ：                      ",
                     "InfoEdit", 16);
    logForm_ = new TLogCfgForm(
        this, station().logDialog(), [this] { station().showLogDialog(); },
        [this] { station().closeLogDialog(); },
        [this](const std::string& t) { operator_.information(t); });

    // A fixed window with a system menu and a minimise button only.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(sizeHint());

    // The start key works from the first moment: the log has the focus, not the first check
    // box of the chip page.
    infoMemo_->setFocus();
    station().setObserver(this);
    stationChanged(ChangeLog | ChangeGauges | ChangeLabels | ChangePorts | ChangeLayout |
                   ChangeControls | ChangeImage);
}

QPushButton* TMSPProgrammer::toolButton(const char* name, const char* text, int slot,
                                        void (TMSPProgrammer::*handler)()) {
    auto* button = new QPushButton(QString::fromUtf8(text), panel_);
    button->setObjectName(name);
    button->setGeometry(4 + slot * 76, 4, 72, 33);
    // A focused button would take the start key: Space would quit, or repeat the last
    // command clicked, instead of starting the auto program.
    button->setFocusPolicy(Qt::NoFocus);
    // The longer captions ("恢复出厂设置", "写NONMAIN") are set a little smaller to fit.
    QFont font = button->font();
    while (QFontMetrics(font).horizontalAdvance(button->text()) > 66 && font.pointSizeF() > 6) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
    }
    button->setFont(font);
    if (handler != nullptr) {
        connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    }
    return button;
}

void TMSPProgrammer::buildToolBar(QWidget* client) {
    using enum chip::ControlId;
    panel_ = new QWidget(client);
    panel_->setObjectName("Panel1");
    panel_->setGeometry(0, 0, kClientWidth, 41);
    toolButton("SpdBtnExit", "退出", 0, &TMSPProgrammer::SpdBtnExitClick);
    toolButton("SpdBtnOpen", "加载数据", 1, &TMSPProgrammer::SpdBtnOpenClick);
    toolButton("SpdBtnSave", "保存", 2, &TMSPProgrammer::FileSaveBtnClick);
    toolButton("SpdBtnDownLoad", "下载", 3, &TMSPProgrammer::SpdBtnDownLoadClick);
    // The family buttons share the gap after "下载" and the right end; the chip decides.
    familyButtons_[CheckFuseBtn] =
        toolButton("CheckFuseBtn", "查熔丝", 4, &TMSPProgrammer::CheckFuseBtnClick);
    familyButtons_[SpBtnFsctRst] =
        toolButton("SpBtnFsctRst", "恢复出厂设置", 4, &TMSPProgrammer::SpBtnFsctRstClick);
    toolButton("AutoSpdBtn", "自动烧写", 5, &TMSPProgrammer::AutoProg1Click);
    toolButton("SpdBtnBlankChk", "查空", 6, &TMSPProgrammer::SpdBtnBlankChkClick);
    toolButton("SpdBtnErase", "擦除", 7, &TMSPProgrammer::SpdBtnEraseClick);
    toolButton("SpdBtnProg", "编程", 8, &TMSPProgrammer::SpdBtnProgClick);
    toolButton("SpdBtnVerify", "校验", 9, &TMSPProgrammer::SpdBtnVerifyClick);
    familyButtons_[SpdBtnFuse] =
        toolButton("SpdBtnFuse", "吹熔丝", 10, &TMSPProgrammer::SpdBtnFuseClick);
    familyButtons_[SpdBtnWtNoMA] =
        toolButton("SpdBtnWtNoMA", "写NONMAIN", 10, &TMSPProgrammer::SpdBtnWtNoMAClick);
    for (auto& [id, button] : familyButtons_) {
        button->hide();
    }
}

void TMSPProgrammer::buildChipPage(QWidget* page) {
    ControlChanges changes{
        [this](chip::ControlId id, bool on) { station().setControlChecked(id, on); },
        [this](chip::ControlId id, int v) { station().setControlValue(id, v); },
        [this](chip::ControlId id, std::string t) { station().setControlText(id, std::move(t)); }};
    settings_ =
        std::make_unique<ChipSettings>(page, std::move(changes), [this] { DevButtonClick(); });

    auto* com = new QGroupBox(QString::fromUtf8("通讯配置"), page);
    com->setObjectName("GroupBoxCom");
    com->setGeometry(4, 418, 440, 66);
    auto* choose = new QLabel(QString::fromUtf8("选择设备："), com);
    choose->setGeometry(10, 22, 70, 24);
    comboBoxCom_ = new QComboBox(com);
    comboBoxCom_->setObjectName("ComboBoxCOM");
    comboBoxCom_->setEditable(true);
    comboBoxCom_->setGeometry(80, 22, 170, 26);
    auto* find = new QPushButton(QString::fromUtf8("查找并连接设备"), com);
    find->setObjectName("BitBtnFindDev");
    find->setGeometry(260, 22, 170, 26);
    find->setFocusPolicy(Qt::NoFocus);  // a search closes every port: never by the start key
    connect(find, &QPushButton::clicked, this, [this] { BitBtnFindDevClick(); });

    infoPanel_ = new QLabel(page);
    infoPanel_->setObjectName("InfoPanel");
    infoPanel_->setGeometry(kPageLeft, 0, kPageRight - kPageLeft, 16);
    infoMemo_ = new QPlainTextEdit(page);
    infoMemo_->setObjectName("InfoMemo");
    infoMemo_->setReadOnly(true);
    infoMemo_->setContextMenuPolicy(Qt::CustomContextMenu);
    infoMemo_->installEventFilter(this);
    auto* popup = new QMenu(infoMemo_);
    popup->setObjectName("PopupMenu2");
    connect(popup->addAction("Clear Information"), &QAction::triggered, this,
            [this] { ClearInformation1Click(); });
    connect(infoMemo_, &QWidget::customContextMenuRequested, this,
            [this, popup](QPoint at) { popup->popup(infoMemo_->mapToGlobal(at)); });
    for (int i = 0; i < 10; ++i) {
        auto* gauge = new QProgressBar(page);
        gauge->setObjectName(i < 9 ? QString("Gauge%1").arg(i + 1) : QString("GaugeA"));
        gauge->setTextVisible(false);
        gauges_[static_cast<std::size_t>(i)] = gauge;
    }
}

void TMSPProgrammer::buildViewPages() {
    const image::ImageBuffers& image = station().image();
    mainModel_ = new HexGridModel([this] { return station().mainView(); }, image, this);
    infoModel_ = new HexGridModel([this] { return station().infoView(); }, image, this);
    bslModel_ = new HexGridModel([this] { return station().bslView(); }, image, this);
    const auto page = [this](const char* name, const char* caption) {
        auto* w = new QWidget;
        w->setObjectName(name);
        auto* layout = new QVBoxLayout(w);
        layout->setContentsMargins(2, 2, 2, 2);
        infoMemory_->addTab(w, caption);
        return w;
    };
    QWidget* mainPage = page("MainMemory", "Main Flash");
    mainViewer_ = makeHexGrid("MainViewer", mainModel_, mainPage);
    mainPage->layout()->addWidget(mainViewer_);
    mainViewer_->installEventFilter(this);
    infoFlash_ = page("InfoFlash", "Info Flash");
    infoViewer_ = makeHexGrid("InfoViewer", infoModel_, infoFlash_);
    infoFlash_->layout()->addWidget(infoViewer_);
    tabSheetBsl_ = page("TabSheetBSL", "BSL Flash");
    bslViewer_ = makeHexGrid("BSL_Viewer", bslModel_, tabSheetBsl_);
    tabSheetBsl_->layout()->addWidget(bslViewer_);
    infoMemory_->setTabVisible(infoMemory_->indexOf(tabSheetBsl_), false);

    popupMenu3_ = new QMenu(infoViewer_);
    popupMenu3_->setObjectName("PopupMenu3");
    const auto add = [this](QMenu* menu, const char* text, void (TMSPProgrammer::*handler)()) {
        QAction* a = menu->addAction(text);
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return a;
    };
    editActions_ = {add(popupMenu3_, "&Edit One Byte", &TMSPProgrammer::PopEditOBClick),
                    add(popupMenu3_, "&Fill with string", &TMSPProgrammer::PopEditFSClick),
                    add(popupMenu3_, "Fill In 0x00", &TMSPProgrammer::FillIn0x001Click),
                    add(popupMenu3_, "Fill in 0xFF", &TMSPProgrammer::PopF0xFFClick)};
    nonmainActions_ = {
        add(popupMenu3_, "Load NONMAIN Data", &TMSPProgrammer::LoadNONMAINData1Click),
        add(popupMenu3_, "Save NONMAIN Data", &TMSPProgrammer::SaveNONMAINData1Click)};
    infoViewer_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(infoViewer_, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { openInfoPopup(at); });
    connect(infoViewer_, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& i) { openInfoPopup(infoViewer_->visualRect(i).center()); });

    popupMenuBsl_ = new QMenu(bslViewer_);
    popupMenuBsl_->setObjectName("PopupMenuBSL");
    add(popupMenuBsl_, "Save BSL Data to Buffer", &TMSPProgrammer::MenuItmSavBSLClick);
    add(popupMenuBsl_, "Load BSL Data from File", &TMSPProgrammer::LoadBSLDatafromFile1Click);
    bslViewer_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bslViewer_, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { popupMenuBsl_->popup(bslViewer_->viewport()->mapToGlobal(at)); });
}

void TMSPProgrammer::start() {
    driver_.start();
}

void TMSPProgrammer::buildMenus() {
    using enum chip::ControlId;
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");
    using Handler = void (TMSPProgrammer::*)();
    struct Item {
        const char* text;
        const char* key;                        // empty: no short-cut
        Handler handler;                        // null: the item has no handler
        std::optional<chip::ControlId> family;  // shown or hidden by the chip family
    };
    const auto addMenu = [&](const char* title, std::initializer_list<Item> items) {
        QMenu* menu = bar->addMenu(QString::fromUtf8(title));
        for (const Item& item : items) {
            QAction* action = menu->addAction(QString::fromUtf8(item.text));
            if (*item.key != '\0') {
                action->setShortcut(QKeySequence(QString::fromLatin1(item.key)));
            }
            if (item.family) {
                familyActions_[*item.family] = action;
            }
            if (item.handler != nullptr) {
                const Handler handler = item.handler;
                connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
            }
        }
    };
    addMenu("文件", {{"Load File-加载数据", "F3", &TMSPProgrammer::SpdBtnOpenClick, {}},
                     {"Save File-保存数据", "F2", &TMSPProgrammer::FileSaveBtnClick, {}},
                     {"Config Log File-配置Log", "", &TMSPProgrammer::ConfigLogFile1Click, {}},
                     {"Save to Project File", "", &TMSPProgrammer::SavetoProjectFile1Click, {}},
                     {"Load From Project File", "", &TMSPProgrammer::LoadProjectFile1Click, {}},
                     {"E&xit-退出", "", &TMSPProgrammer::SpdBtnExitClick, {}}});
    addMenu("常用命令",
            {{"&Download-下载", "F4", &TMSPProgrammer::SpdBtnDownLoadClick, {}},
             {"&Check Fuse-检查熔丝", "F6", nullptr, CheckFuse1},
             {"&Blank Check-查空", "F7", &TMSPProgrammer::SpdBtnBlankChkClick, {}},
             {"&Erase Chip - 擦除", "F8", &TMSPProgrammer::SpdBtnEraseClick, {}},
             {"&Programming-编程", "F9", &TMSPProgrammer::SpdBtnProgClick, {}},
             {"&Verify Program-校验", "F10", &TMSPProgrammer::SpdBtnVerifyClick, {}},
             {"Blew &Fuse-吹熔丝", "F11", nullptr, BlewFuse1},
             {"Read Chip - 读取芯片", "F12", &TMSPProgrammer::ReadChipmemory1Click, {}},
             {"Read BSL Memory-读BSL", "", &TMSPProgrammer::ReadBSLMemory1Click, ReadBSLMemory1},
             {"Auto Program-自动", "F5", &TMSPProgrammer::AutoProg1Click, {}},
             {"DSSM-Mass Erase", "", &TMSPProgrammer::DSSMMASSERASE1Click, {}},
             {"DSSM-Factory Reset", "", &TMSPProgrammer::DSSMFactoryReset1Click, {}},
             {"Do Firmware Upgrade-固件升级", "", &TMSPProgrammer::DoFirmwareUpgrade1Click, {}}});
    addMenu("其他命令", {{"启用联机监控（复位）", "", &TMSPProgrammer::ResetProgXClick, {}},
                         {"读指定地址数据", "", &TMSPProgrammer::ReadAdresDataClick, {}},
                         {"断开COM口连接", "", &TMSPProgrammer::OpenComXClick, {}}});
    addMenu("&Help", {{"About", "F1", &TMSPProgrammer::About1Click, {}}});
}

// The selection is opened by the first choose step, not by the dialog: a dialog closed without
// one (Cancel, Escape) leaves the chip exactly as it was, FRAM start offset included, and
// before the first choice leaves no chip selected rather than the nameless start-up one.
// A chip chosen by a double click stays chosen whichever button closes the dialog.
void TMSPProgrammer::DevButtonClick() {
    chipChosen_ = false;
    chipForm_->exec();
    if (chipChosen_) {
        station().endChipSelection();
    }
}

void TMSPProgrammer::ConfigLogFile1Click() {
    logForm_->exec();
}

void TMSPProgrammer::SavetoProjectFile1Click() {
    const QString path = QFileDialog::getSaveFileName(
        this, "Save to Orbeln Project File", QString(),
        "Dravixxx Project File(*.POB)(*.POB *.pob);;All FIles(*.*)(*)");
    if (!path.isEmpty()) {
        station().saveProject(withSuffix(path, kProjectSuffix).toStdString());
    }
}

void TMSPProgrammer::LoadProjectFile1Click() {
    const QString path = QFileDialog::getOpenFileName(this, "Open Orbeln Project File", QString(),
                                                      "Dravixxx Project Files(*.POB)(*.POB *.pob)");
    if (!path.isEmpty()) {
        station().loadProject(path.toStdString());
    }
}

void TMSPProgrammer::About1Click() {
    QDialog about(this);
    about.setObjectName("TAboutForm");
    auto* layout = new QVBoxLayout(&about);
    auto* title = new QLabel("RZ700MSP Flash MCU Programmer", &about);
    title->setObjectName("LabelATL");
    layout->addWidget(title);
    layout->addWidget(new QLabel("Version V3.1", &about));
    auto* close = new QPushButton("OK", &about);
    connect(close, &QPushButton::clicked, &about, &QDialog::accept);
    layout->addWidget(close);
    about.exec();
}

void TMSPProgrammer::SpdBtnExitClick() {
    station().exitCommand();
    close();
}

// A file is read against the chosen chip's map, and choosing a chip drops the image again:
// without a chip there is nothing to load it for.
void TMSPProgrammer::SpdBtnOpenClick() {
    if (!station().chipSelected()) {
        operator_.information(kNoChip);
        return;
    }
    if (const auto path = askOpenPath()) {
        station().loadFirmware(*path);
    }
}

// OpenDialog1, which the firmware load and both region loads share; it starts on the
// filter of the chosen chip's family.
std::optional<std::string> TMSPProgrammer::askOpenPath() {
    const QStringList filters = firmwareFilters();
    QString selected = filters.at(station().chip().isMspm0() ? 1 : 0);
    const QString path =
        QFileDialog::getOpenFileName(this, QString(), QString(), filters.join(";;"), &selected);
    return path.isEmpty() ? std::nullopt : std::optional(path.toStdString());
}

// SaveDialog1: the binary filter writes binary, the other TI-TXT. A name typed without an
// extension gets the one of the chosen format.
std::optional<std::pair<std::string, bool>> TMSPProgrammer::askSavePath() {
    QString selected;
    const QString path = QFileDialog::getSaveFileName(
        this, QString(), QString(), QString(kBinaryFilter) + ";;" + kTextFilter, &selected);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    const bool binary = selected.isEmpty() || selected == kBinaryFilter;
    return std::pair{withSuffix(path, binary ? ".bin" : ".txt").toStdString(), binary};
}

void TMSPProgrammer::FileSaveBtnClick() {
    if (const auto target = askSavePath()) {
        station().saveImage(target->first, target->second);
    }
}

void TMSPProgrammer::MenuItmSavBSLClick() {
    if (const auto target = askSavePath()) {
        station().saveBslRegion(target->first, target->second);
    }
}

void TMSPProgrammer::LoadBSLDatafromFile1Click() {
    if (const auto path = askOpenPath()) {
        station().loadBslRegion(*path);
    }
}

void TMSPProgrammer::SaveNONMAINData1Click() {
    if (const auto target = askSavePath()) {
        station().saveNonmainRegion(target->first);  // always binary
    }
}

void TMSPProgrammer::LoadNONMAINData1Click() {
    if (const auto path = askOpenPath()) {
        station().loadNonmainRegion(*path);
    }
}

std::optional<std::pair<int, int>> TMSPProgrammer::selectedInfoCell() const {
    const QModelIndex i = infoViewer_->currentIndex();
    if (!i.isValid() || i.column() < 1 || i.column() > 16) {
        return std::nullopt;
    }
    return std::pair{i.row() + 1, i.column()};
}

// The menu opens over a byte cell of a loaded image only; the header and the address and
// text columns have none.
void TMSPProgrammer::openInfoPopup(const QPoint& viewportPoint) {
    const QModelIndex i = infoViewer_->indexAt(viewportPoint);
    if (!i.isValid()) {
        return;
    }
    infoViewer_->setCurrentIndex(i);
    if (i.column() >= 1 && i.column() <= 16 && station().image().fileLoaded) {
        popupMenu3_->popup(infoViewer_->viewport()->mapToGlobal(viewportPoint));
    }
}

void TMSPProgrammer::PopEditOBClick() {
    const auto cell = selectedInfoCell();
    if (!cell || !station().image().fileLoaded) {
        return;
    }
    const auto byte = station().infoViewByte(cell->first, cell->second);
    const QString shown = byte ? QString::asprintf("0x%02x", *byte) : QString("0x");
    // Only the digits are selected: typing "55" keeps the "0x" and stores 0x55, not 55.
    if (const auto text = editFormH_->ask(shown, 2)) {
        station().editOneByte(cell->first, cell->second, *text);
    }
}

void TMSPProgrammer::PopEditFSClick() {
    const auto cell = selectedInfoCell();
    if (!cell || !station().image().fileLoaded) {
        return;
    }
    if (const auto text = editForm_->ask(QString())) {
        station().fillWithString(cell->first, cell->second, *text);
    }
}

void TMSPProgrammer::FillIn0x001Click() {
    if (const auto cell = selectedInfoCell()) {
        station().fillByte(cell->first, cell->second, 0x00);
    }
}

void TMSPProgrammer::PopF0xFFClick() {
    if (const auto cell = selectedInfoCell()) {
        station().fillByte(cell->first, cell->second, 0xFF);
    }
}

void TMSPProgrammer::ReadAdresDataClick() {
    if (!station().readAddressAllowed()) {
        return;
    }
    const ops::ReadAddressRequest kept = station().readAddressRequest();
    TSetAddressForm form(this, kept.address, kept.length);
    std::optional<std::uint32_t> address;
    std::optional<std::uint16_t> length;
    if (form.exec() == QDialog::Accepted) {
        const auto value = parseIntegerText(form.address()->text().toStdString());
        if (const auto* error = std::get_if<std::string>(&value)) {
            operator_.information(*error);
        } else {
            address = static_cast<std::uint32_t>(std::get<std::int64_t>(value));
            length = static_cast<std::uint16_t>(form.length()->value());
        }
    }
    // Confirmed or not, the read runs with the kept values.
    station().readAddress(address, length);
}

bool startsAutoProgram(int key, bool fileLoaded, bool chipSelected) {
    const bool startKey = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    return startKey && fileLoaded && chipSelected;
}

void TMSPProgrammer::FormKeyPress(int key) {
    if (startsAutoProgram(key, station().image().fileLoaded, station().chipSelected())) {
        AutoProg1Click();
    }
}

// A key that the focused child leaves unused travels on up to the window: Enter typed in a
// spin box, a line edit or a combo box, or on a check box, would start an auto program on
// every box. Only a key typed to the window itself, with no child focused, counts here; the
// log and the main view hand theirs over through the event filter.
void TMSPProgrammer::keyPressEvent(QKeyEvent* event) {
    if (focusWidget() == nullptr || focusWidget() == this) {
        FormKeyPress(event->key());
    }
    QMainWindow::keyPressEvent(event);
}

// The log is read-only and the main view only shows, so their start keys belong to the
// window's rule.
bool TMSPProgrammer::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == infoMemo_ || watched == mainViewer_) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            FormKeyPress(key);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// The close handler writes the run log, so it runs once however many ways the window was
// asked to close (the exit button, the frame, the batch ending).
void TMSPProgrammer::closeEvent(QCloseEvent* event) {
    closing_ = true;
    if (!closeHandled_) {
        closeHandled_ = true;
        station().closeHandler();
    }
    event->accept();
}

void TMSPProgrammer::stationChanged(unsigned changes) {
    if ((changes & ChangeLog) != 0) {
        showLog();
    }
    if ((changes & ChangeLayout) != 0) {
        showLayout();
    }
    if ((changes & (ChangeGauges | ChangeLayout)) != 0) {
        showGauges();
    }
    if ((changes & (ChangeGauges | ChangeLayout | ChangePorts)) != 0) {
        showSockets();
    }
    if ((changes & (ChangeLabels | ChangeInfoPanel)) != 0) {
        showLabels();
    }
    if ((changes & ChangePorts) != 0) {
        showPorts();
    }
    if ((changes & (ChangeControls | ChangeLabels)) != 0) {
        showControls();
    }
    if ((changes & ChangeImage) != 0) {
        showImage();
    }
    // The batch ending (auto-exit) asks the station to close; the window follows once the
    // station's own call has returned.
    if (station().closeRequested() && !closing_) {
        closing_ = true;
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

// Only the new lines are appended: a full refresh per line would stall under ten boxes.
void TMSPProgrammer::showLog() {
    const InfoLog& log = station().model().log;
    if (log.size() < shownLines_) {
        infoMemo_->clear();
        shownLines_ = 0;
    }
    // Lines the log has already passed on to the run log are not waited for.
    for (shownLines_ = std::max(shownLines_, log.firstLine()); shownLines_ < log.size();
         ++shownLines_) {
        infoMemo_->appendPlainText(toQ(log.at(shownLines_)));
    }
}

// Where the log and the gauges stand changes only with the channel count.
void TMSPProgrammer::showLayout() {
    const GaugeLayout layout = station().model().layout;
    infoMemo_->setGeometry(kPageLeft, 16, kPageRight - kPageLeft, layout.logHeight);
    for (int i = 0; i < 10; ++i) {
        QProgressBar* bar = gauges_[static_cast<std::size_t>(i)];
        bar->setGeometry(kPageLeft, layout.firstBarTop + 20 * i, kPageRight - kPageLeft, 16);
        bar->setVisible(station().channels()[i].gauge.shown());
    }
}

// Every Timer1 tick: only the gauges' values and colours.
void TMSPProgrammer::showGauges() {
    for (int i = 0; i < 10; ++i) {
        const ops::Gauge& g = station().channels()[i].gauge;
        QProgressBar* bar = gauges_[static_cast<std::size_t>(i)];
        bar->setEnabled(g.enabled());
        bar->setMaximum(std::max(g.maximum(), 1));
        bar->setValue(g.position());
        // A style sheet is re-parsed on every set; the gauges move with every block.
        std::optional<ops::GaugeColour>& shown = shownColours_[static_cast<std::size_t>(i)];
        if (shown != g.colour()) {
            shown = g.colour();
            bar->setStyleSheet(g.colour() == ops::GaugeColour::Blue
                                   ? "QProgressBar::chunk{background:blue}"
                                   : "QProgressBar::chunk{background:red}");
        }
    }
}

void TMSPProgrammer::showSockets() {
    std::array<std::string, ops::kChannels> ports;
    for (int ch = 0; ch < ops::kChannels; ++ch) {
        ports[static_cast<std::size_t>(ch)] = station().commName(ch);
    }
    sockets_->show(station().channels(), ports);
}

void TMSPProgrammer::showLabels() {
    const Model& m = station().model();
    showElided(fileLabel_, toQ(m.fileLabel));
    infoPanel_->setText(toQ(m.infoPanel));
    for (std::size_t i = 0; i < statusPanels_.size(); ++i) {
        showElided(statusPanels_[i], toQ(m.statusPanels[i]));
    }
}

// A message box waits for the operator: the log lines and labels it belongs to are shown
// first, not once it has been closed.
void TMSPProgrammer::showPending() {
    if (infoMemo_ != nullptr) {
        showLog();
        showLabels();
    }
}

void TMSPProgrammer::showPorts() {
    const PortBox& box = station().model().portBox;
    comboBoxCom_->clear();
    for (const std::string& item : box.items) {
        comboBoxCom_->addItem(toQ(item));
    }
    comboBoxCom_->setEditText(toQ(box.text));
    // Which bar is which box: the operator finds the socket by its port.
    for (int ch = 0; ch < ops::kChannels; ++ch) {
        const std::string& port = station().commName(ch);
        gauges_[static_cast<std::size_t>(ch)]->setToolTip(
            QString::fromLatin1(kGaugeTip).arg(ch + 1).arg(
                port.empty() ? QString::fromLatin1(kGaugeNoPort) : toQ(port)));
    }
}

void TMSPProgrammer::showControls() {
    using enum chip::ControlId;
    const Model& m = station().model();
    settings_->show(m);
    for (auto& [id, button] : familyButtons_) {
        button->setVisible(m.controls[id].visible);
        button->setEnabled(m.controls[id].enabled);
    }
    for (auto& [id, action] : familyActions_) {
        action->setVisible(m.controls[id].visible);
    }
    for (QAction* a : editActions_) {
        a->setVisible(m.controls[HexEditCommands].visible);
    }
    for (QAction* a : nonmainActions_) {
        a->setVisible(m.controls[NonmainFileCommands].visible);
    }
    const int info = infoMemory_->indexOf(infoFlash_);
    infoMemory_->setTabText(info, toQ(m.controls[InfoFlash].caption));
    infoMemory_->setTabVisible(info, m.controls[InfoFlash].visible);
    infoMemory_->setTabVisible(infoMemory_->indexOf(tabSheetBsl_), m.controls[TabSheetBSL].visible);
    if (m.activePage != shownPage_) {
        shownPage_ = m.activePage;
        infoMemory_->setCurrentIndex(m.activePage);
    }
}

void TMSPProgrammer::showImage() {
    mainModel_->refresh();
    infoModel_->refresh();
    bslModel_->refresh();
}

}  // namespace gf::gui
