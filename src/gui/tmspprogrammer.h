// TMSPProgrammer: the operator's main window, a view of the station. Its slots keep the
// handler names of the window and only call station commands; it re-reads what the station
// says has changed.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <array>
#include <map>
#include <memory>
#include <optional>

#include "app/model.h"
#include "chipsettings.h"
#include "dialogs.h"
#include "guioperator.h"
#include "hexgrid.h"
#include "qtio/stationdriver.h"
#include "sockettiles.h"

namespace gf::gui {

// The window's keyboard rule: space or Enter starts an auto program, but only with an image
// loaded and a chip selected.
bool startsAutoProgram(int key, bool fileLoaded, bool chipSelected);

// The filters of the open dialog: MSP430 files, MSPM0 files, binary, ELF, every firmware
// file the station reads, all files.
QStringList firmwareFilters();

class TMSPProgrammer : public QMainWindow, private StationObserver {
  public:
    // `unattended`: started by another program (command-line mode): no box may block.
    // `ports` replaces the serial ports (tests); by default every channel gets a TComm.
    TMSPProgrammer(StationSetup setup, bool unattended, link::PortFactory* ports = nullptr,
                   QWidget* parent = nullptr);

    Station& station() { return driver_.station(); }
    // Start-up and the two timers; the first Timer2 tick searches for programmers.
    void start();

    // Handlers of the tool bar.
    void SpdBtnExitClick();
    void SpdBtnOpenClick();
    void FileSaveBtnClick();
    void SpdBtnDownLoadClick() { station().download(); }
    void AutoProg1Click() { station().autoProgram(); }
    void SpdBtnBlankChkClick() { station().blankCheck(); }
    void SpdBtnEraseClick() { station().erase(); }
    void SpdBtnProgClick() { station().program(); }
    void SpdBtnVerifyClick() { station().verify(); }
    void CheckFuseBtnClick() { station().checkFuse(); }
    void SpBtnFsctRstClick() { station().dssmFactoryReset(); }
    void SpdBtnFuseClick() { station().blowFuse(); }
    void SpdBtnWtNoMAClick() { station().writeNonmain(); }
    void BitBtnFindDevClick() { station().findDevices(); }
    void DevButtonClick();

    // Handlers of the main menu that are not on the tool bar.
    void ConfigLogFile1Click();
    void SavetoProjectFile1Click();
    void LoadProjectFile1Click();
    void ReadChipmemory1Click() { station().readChip(); }
    void ReadBSLMemory1Click() { station().readBsl(); }
    void DSSMMASSERASE1Click() { station().dssmMassErase(); }
    void DSSMFactoryReset1Click() { station().dssmFactoryReset(); }
    void DoFirmwareUpgrade1Click() { station().doFirmwareUpgrade(); }
    void ResetProgXClick() { station().resetMonitoring(); }
    void ReadAdresDataClick();
    void OpenComXClick() { station().disconnectPorts(); }
    void About1Click();
    void ClearInformation1Click() { station().clearInformation(); }

    // The pop-up menus of the hex views. The edits act on the selected cell of the
    // information view.
    void PopEditOBClick();
    void PopEditFSClick();
    void FillIn0x001Click();
    void PopF0xFFClick();
    void LoadNONMAINData1Click();
    void SaveNONMAINData1Click();
    void MenuItmSavBSLClick();
    void LoadBSLDatafromFile1Click();

    // Space or Enter in the window, the log or the main view starts an auto program, but only
    // with an image loaded and a chip selected.
    void FormKeyPress(int key);

    TCHipSelectForm* chipForm() const { return chipForm_; }
    EditForm* editFormH() const { return editFormH_; }
    TLogCfgForm* logForm() const { return logForm_; }
    QMenu* infoPopup() const { return popupMenu3_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void stationChanged(unsigned changes) override;
    void showLog();
    void showLayout();
    void showGauges();
    void showSockets();
    void showLabels();
    void showPending();
    void showPorts();
    void showControls();
    void showImage();
    void buildToolBar(QWidget* client);
    void buildChipPage(QWidget* page);
    void buildViewPages();
    void buildMenus();
    QPushButton* toolButton(const char* name, const char* text, int slot,
                            void (TMSPProgrammer::*handler)());
    // The selected cell of the information view as the grid's (row, column), row 0 being
    // its header; nothing when no byte cell is selected.
    std::optional<std::pair<int, int>> selectedInfoCell() const;
    void openInfoPopup(const QPoint& viewportPoint);
    std::optional<std::string> askOpenPath();
    std::optional<std::pair<std::string, bool>> askSavePath();

    GuiOperator operator_;
    qtio::StationDriver driver_;
    QWidget* panel_ = nullptr;
    QLabel* fileLabel_ = nullptr;
    QTabWidget* infoMemory_ = nullptr;
    QWidget* tabSheetChip_ = nullptr;
    std::unique_ptr<ChipSettings> settings_;
    QPlainTextEdit* infoMemo_ = nullptr;
    QLabel* infoPanel_ = nullptr;
    QComboBox* comboBoxCom_ = nullptr;
    std::array<QProgressBar*, 10> gauges_{};
    std::array<std::optional<ops::GaugeColour>, 10> shownColours_{};
    std::array<QLabel*, 3> statusPanels_{};
    SocketTiles* sockets_ = nullptr;
    std::size_t shownLines_ = 0;
    int shownPage_ = -1;
    HexGridModel* mainModel_ = nullptr;
    HexGridModel* infoModel_ = nullptr;
    HexGridModel* bslModel_ = nullptr;
    QTableView* mainViewer_ = nullptr;
    QTableView* infoViewer_ = nullptr;
    QTableView* bslViewer_ = nullptr;
    QWidget* infoFlash_ = nullptr;
    QWidget* tabSheetBsl_ = nullptr;
    QMenu* popupMenu3_ = nullptr;
    QMenu* popupMenuBsl_ = nullptr;
    std::vector<QAction*> editActions_;
    std::vector<QAction*> nonmainActions_;
    std::map<chip::ControlId, QWidget*> familyButtons_;
    std::map<chip::ControlId, QAction*> familyActions_;
    TCHipSelectForm* chipForm_ = nullptr;
    EditForm* editFormH_ = nullptr;
    EditForm* editForm_ = nullptr;
    TLogCfgForm* logForm_ = nullptr;
    bool closing_ = false;
    bool closeHandled_ = false;
    bool chipChosen_ = false;  // a choose step ran in the chip dialog now open
};

}  // namespace gf::gui
