// TMSPProgrammer: the operator's main window, a view of the station. Its slots keep the
// handler names of the window and only call station commands; it re-reads what the station
// says has changed.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <array>
#include <optional>

#include "app/model.h"
#include "guioperator.h"
#include "qtio/stationdriver.h"

namespace gf::gui {

// The window's keyboard rule: space or Enter starts an auto program, but only with an image
// loaded and a chip selected.
bool startsAutoProgram(int key, bool fileLoaded, bool chipSelected);

class TMSPProgrammer : public QMainWindow, private StationObserver {
  public:
    // `unattended`: started by another program (command-line mode): no box may block.
    TMSPProgrammer(StationSetup setup, bool unattended, QWidget* parent = nullptr);

    Station& station() { return driver_.station(); }
    // Start-up and the two timers; the first Timer2 tick searches for programmers.
    void start();

    // Handlers of the tool bar.
    void SpdBtnExitClick();
    void SpdBtnOpenClick();
    void SpdBtnDownLoadClick() { station().download(); }
    void AutoProg1Click() { station().autoProgram(); }
    void SpdBtnBlankChkClick() { station().blankCheck(); }
    void SpdBtnEraseClick() { station().erase(); }
    void SpdBtnProgClick() { station().program(); }
    void SpdBtnVerifyClick() { station().verify(); }
    void BitBtnFindDevClick() { station().findDevices(); }

    // Handlers of the main menu that are not on the tool bar.
    void SavetoProjectFile1Click();
    void LoadProjectFile1Click();
    void ReadChipmemory1Click() { station().readChip(); }
    void ReadBSLMemory1Click() { station().readBsl(); }
    void DSSMMASSERASE1Click() { station().dssmMassErase(); }
    void DSSMFactoryReset1Click() { station().dssmFactoryReset(); }
    void DoFirmwareUpgrade1Click() { station().doFirmwareUpgrade(); }
    void ResetProgXClick() { station().resetMonitoring(); }
    void OpenComXClick() { station().disconnectPorts(); }
    void About1Click();
    // Space or Enter in the window, the log or the main view starts an auto program, but only
    // with an image loaded and a chip selected.
    void FormKeyPress(int key);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void stationChanged(unsigned changes) override;
    void showLog();
    void showGauges();
    void showLabels();
    void showPorts();
    void buildMenus();
    QPushButton* toolButton(const char* name, const char* text, int x,
                            void (TMSPProgrammer::*handler)());

    GuiOperator operator_;
    qtio::StationDriver driver_;
    QWidget* panel_ = nullptr;
    QLabel* fileLabel_ = nullptr;
    QPlainTextEdit* infoMemo_ = nullptr;
    QLabel* infoPanel_ = nullptr;
    QComboBox* comboBoxCom_ = nullptr;
    std::array<QProgressBar*, 10> gauges_{};
    std::array<std::optional<ops::GaugeColour>, 10> shownColours_{};
    std::array<QLabel*, 3> statusPanels_{};
    std::size_t shownLines_ = 0;
};

}  // namespace gf::gui
