// Programming options: the option controls of the main window as plain data, the rules that
// offer them per chip family, the click rules, and the collection of the option fields the
// programmers receive. Image side effects of collecting are returned, not applied.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/operator.h"
#include "chip/descriptor.h"

namespace gf::chip {

// Every control whose state the option rules read or write, by its window name.
enum class ControlId {
    RadioBtnJTAG,
    RadioButtonSBW,
    RadioBtnBSL,
    CheckBoxFuse,
    ChkBoxEnInfoEP,
    ChkBoxEnPrtInfoEP,
    CheckBoxBSL,
    ChkBoxBSLWO,
    RadioGrpVolt,   // value: item index (0 3.3 V, 1 1.8 V)
    ComBoxSpdCLK,   // value: item index
    SpinEditSDIO,   // value: ns
    SpinEditPowOn,  // value: ms
    SpinEditPowDw,
    CheckBoxAut,
    SpinEditIn,
    SpinEditOut,
    ChkBoxBlkEr,
    CheckBoxShutPW,
    CheckBox2,
    SpdBtnCfgSET,
    RadioGrpDSP,  // value: item index
    // Serial numbers and count limit.
    CheckBoxCtrl,
    SpinEditNum,
    CheckBoxSN,
    CheckBox8B,
    GainEdit,
    SNEdit,
    SNEditH,
    AddrEdit,
    ChkBoxOrder,
    ChkBoxPCSN,
    ChkBoxSNDP,
    // Commands, pages and buttons that the chip family shows or hides.
    HexEditCommands,      // edit one byte, fill with string, fill 0x00, fill 0xFF
    NonmainFileCommands,  // load / save NONMAIN data
    InfoFlash,            // the information page; caption "Info Flash" or "NONMAIN"
    TabSheetBSL,
    ReadBSLMemory1,  // menu
    CheckFuse1,      // menu
    BlewFuse1,       // menu, always hidden
    CheckFuseBtn,
    SpdBtnFuse,
    SpdBtnWtNoMA,
    SpBtnFsctRst,
    Count
};

struct Control {
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    std::string caption;
    int value = 0;     // spin edits, combo and radio-group indices
    std::string text;  // edit fields
};

class OptionControls {
  public:
    OptionControls();  // the states the window is created with
    Control& operator[](ControlId id) { return controls_[static_cast<std::size_t>(id)]; }
    const Control& operator[](ControlId id) const {
        return controls_[static_cast<std::size_t>(id)];
    }

  private:
    std::array<Control, static_cast<std::size_t>(ControlId::Count)> controls_;
};

// The window name of a control ("RadioBtnJTAG").
const char* controlName(ControlId id);

// Interface codes (bits 0-2 of the interface byte).
inline constexpr std::uint8_t kInterfaceJtag = 0;
inline constexpr std::uint8_t kInterfaceSbw = 3;
inline constexpr std::uint8_t kInterfaceBsl = 5;

// Option fields the programmers receive (besides the chip flags and option word of the
// descriptor).
struct OptionFields {
    std::uint8_t interfaceByte = 0;
    std::uint8_t fuseCode = 0;
    std::uint8_t infoEraseCode = 0;
    std::uint8_t powerUp = 10;    // 10 ms units
    std::uint8_t powerDown = 10;  // 10 ms units
    std::uint8_t chipIn = 17;     // 30 ms units
    std::uint8_t chipOut = 17;    // 30 ms units
    std::uint8_t autoDetect = 0;  // 15 on
    std::uint8_t tckSpeed = 0;
    std::uint8_t sbwDelay = 1;
    bool blankError = false;
    int checksumDisplay = 0;  // RadioGrpDSP item
};

// Apply option rules: which interfaces and options the chip offers. Sets the two-wire flag
// and family flag A of the descriptor for MSP430 families.
void applyOptionRules(OptionControls& controls, ChipDescriptor& chip, bool bslPresent);

// Click rules of the option controls.
void clickInterface(OptionControls& controls, ControlId radio);  // one of the three radios
void clickEnInfoEP(OptionControls& controls, const ChipDescriptor& chip);
// Runs when CheckBoxFuse changes: a box that became checked warns (unless warnings are
// suppressed) and checks ChkBoxEnInfoEP.
void clickFuse(OptionControls& controls, const ChipDescriptor& chip, Operator& op,
               bool suppressWarnings);
void clickAutoDetect(OptionControls& controls);

// Sets CheckBoxFuse and runs its click rule when the state changes.
void setFuseChecked(OptionControls& controls, const ChipDescriptor& chip, bool checked,
                    Operator& op, bool suppressWarnings);

std::uint8_t selectedInterface(const OptionControls& controls);

// What collecting asks of the image; the caller applies it and refreshes the checksums.
// The FR2xx/FR4xx lock: this signature at these image addresses.
inline constexpr std::uint32_t kFr2LockAddress = 0xFF80;
inline constexpr std::size_t kFr2LockSize = 4;
inline constexpr std::uint8_t kFr2LockByte = 0x55;

struct CollectEffects {
    bool writeFr2Fuse = false;  // 0x55 at 0xFF80..0xFF83 (FR2xx/FR4xx lock)
    bool clearFr2Fuse = false;  // the lock is off: those bytes as the file had them
    std::optional<std::array<std::uint8_t, 4>> nonmainBytes4to7;
};

// Collect options, every download and every project save. Writes the option fields and the
// descriptor's chip flags and option word; may uncheck ChkBoxEnInfoEP (no information
// memory).
CollectEffects collectOptions(OptionControls& controls, ChipDescriptor& chip, OptionFields& fields);

// Restore option controls after a project load, from the restored fields and descriptor.
// `nonmain4` and `nonmain5` are NONMAIN bytes 4 and 5 of the restored image. A restored
// state is not a click: no warning is shown.
// What the restored image says about the locks: NONMAIN bytes 4 and 5 (MSPM0 SWD), and
// whether 0xFF80..0xFF83 hold the FR2xx/FR4xx lock signature.
struct RestoredImage {
    std::uint8_t nonmain4 = 0xBB;
    std::uint8_t nonmain5 = 0xAA;
    bool fr2Locked = false;
};
void restoreOptionControls(OptionControls& controls, ChipDescriptor& chip,
                           const OptionFields& fields, const RestoredImage& image);

inline constexpr const char* kFuseWarning = "注意：关闭SWD， 芯片将不可再烧写！";

}  // namespace gf::chip
