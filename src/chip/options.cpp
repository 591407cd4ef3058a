/*
 * Holds the option panel for the selected chip and converts it to and from the fields a project
 * stores. The constructor sets the panel's defaults, and applyOptionRules reshapes it when a chip
 * is applied, taking either the MSP430 or the MSPM0 branch and writing interface bits into the
 * descriptor's flags. The click handlers keep dependent boxes in step the way a user's click
 * would. collectOptions reads the controls into OptionFields, updates the descriptor's flags and
 * option word, and returns image effects for the caller; restoreOptionControls does the reverse
 * from saved fields and image state. The controls and the ChipDescriptor are shared by all these
 * calls and are changed in place.
 */
#include "chip/options.h"

#include "chip/families.h"

namespace gf::chip {

namespace {

using enum ControlId;

// Indexed by the numeric value of ControlId, so the order here must follow the enum's order. The
// size is Count, so at() throws for any id at or past Count.
constexpr std::array<const char*, static_cast<std::size_t>(ControlId::Count)> kNames{
    "RadioBtnJTAG",    "RadioButtonSBW",
    "RadioBtnBSL",     "CheckBoxFuse",
    "ChkBoxEnInfoEP",  "ChkBoxEnPrtInfoEP",
    "CheckBoxBSL",     "ChkBoxBSLWO",
    "RadioGrpVolt",    "ComBoxSpdCLK",
    "SpinEditSDIO",    "SpinEditPowOn",
    "SpinEditPowDw",   "CheckBoxAut",
    "SpinEditIn",      "SpinEditOut",
    "ChkBoxBlkEr",     "CheckBoxShutPW",
    "CheckBox2",       "SpdBtnCfgSET",
    "RadioGrpDSP",     "CheckBoxCtrl",
    "SpinEditNum",     "CheckBoxSN",
    "CheckBox8B",      "GainEdit",
    "SNEdit",          "SNEditH",
    "AddrEdit",        "ChkBoxOrder",
    "ChkBoxPCSN",      "ChkBoxSNDP",
    "HexEditCommands", "NonmainFileCommands",
    "InfoFlash",       "TabSheetBSL",
    "ReadBSLMemory1",  "CheckFuse1",
    "BlewFuse1",       "CheckFuseBtn",
    "SpdBtnFuse",      "SpdBtnWtNoMA",
    "SpBtnFsctRst",
};

constexpr const char* kFuseCaption = "吹熔丝位（启动读保护）";
constexpr const char* kInfoCaption = "擦除/编程信息FLASH";
constexpr const char* kProtectedCaption = "允许更改保护信息FLASH";

// Only the visible bit changes, so a control that is hidden and shown again keeps its checked and
// enabled state.
void show(Control& c, bool visible) {
    c.visible = visible;
}

// Acts as a radio group: at most one of the three interface buttons stays checked. Passing an id
// that is not one of them unchecks all three.
void select(OptionControls& controls, ControlId radio) {
    for (const ControlId r : {RadioBtnJTAG, RadioButtonSBW, RadioBtnBSL}) {
        controls[r].checked = r == radio;
    }
}

}  // namespace

const char* controlName(ControlId id) {
    return kNames.at(static_cast<std::size_t>(id));
}

// Members not named in an initialiser take Control's default values, and controls not listed keep
// their default-constructed state.
OptionControls::OptionControls() {
    auto& c = *this;
    c[RadioBtnJTAG] = {.checked = true, .caption = "JTAG"};
    c[RadioButtonSBW] = {.caption = "SBW"};
    c[RadioBtnBSL] = {.enabled = false, .caption = "BSL"};
    c[CheckBoxFuse] = {.enabled = false, .caption = kFuseCaption};
    c[ChkBoxEnInfoEP] = {.caption = kInfoCaption};
    c[ChkBoxEnPrtInfoEP] = {.enabled = false, .caption = kProtectedCaption};
    c[CheckBoxBSL] = {.enabled = false, .caption = "允许擦写BSL区"};
    c[ChkBoxBSLWO] = {.enabled = false, .caption = "Only Write BSL"};
    c[RadioGrpVolt] = {.visible = false, .caption = "接口电平"};
    c[SpinEditSDIO] = {.value = 100};
    c[SpinEditPowOn] = {.value = 100};
    c[SpinEditPowDw] = {.value = 100};
    c[CheckBoxAut] = {.caption = "Auto-Chip Detect"};
    c[SpinEditIn] = {.enabled = false, .caption = "Chip In-Time(ms):  ", .value = 510};
    c[SpinEditOut] = {.enabled = false, .caption = "Chip Off-Time(ms):  ", .value = 510};
    c[ChkBoxBlkEr] = {.caption = "使能非空报错"};
    c[CheckBoxShutPW] = {.checked = true, .caption = "编程完成后关断电源输出     "};
    c[CheckBox2] = {.visible = false, .caption = "编程完成后输出复位信号（即启动芯片运行）    "};
    c[SpdBtnCfgSET] = {.visible = false, .caption = "Configuration SET"};
    c[RadioGrpDSP] = {.caption = "校验和显示"};
    c[CheckBoxSN] = {.caption = "添加序列号功能"};
    c[CheckBox8B] = {.enabled = false, .caption = "序列号8字节长度"};
    c[SNEdit] = {.enabled = false, .text = "0x00000000"};
    c[SNEditH] = {.enabled = false, .text = "0x00000000"};
    c[GainEdit] = {.enabled = false, .text = "0x01"};
    c[AddrEdit] = {.enabled = false, .caption = "地址为十六进制数据格式", .text = "0x0000000"};
    c[ChkBoxOrder] = {.enabled = false, .caption = "逆序存储(低位在高地址)"};
    c[ChkBoxPCSN] = {.enabled = false, .caption = "允许联机序列号"};
    c[ChkBoxSNDP] = {.enabled = false, .caption = "序列号十进制显示"};
    c[CheckBoxCtrl] = {.caption = "限制烧写总数量"};
    c[SpinEditNum] = {.enabled = false};
    c[NonmainFileCommands] = {.visible = false};
    c[InfoFlash] = {.caption = "Info Flash"};
    c[TabSheetBSL] = {.visible = false, .caption = "BSL Flash"};
    c[BlewFuse1] = {.visible = false};
    c[CheckFuseBtn] = {.visible = false, .caption = "查熔丝"};
    c[SpdBtnFuse] = {.visible = false, .caption = "吹熔丝"};
    c[SpdBtnWtNoMA] = {.visible = false, .caption = "写NONMAIN"};
    c[SpBtnFsctRst] = {.visible = false, .caption = "恢复出厂设置"};
}

namespace {

// What a chip permits: the SBW and BSL radio buttons, and whether the two-wire and family-A bits
// are set in chipFlags.
struct InterfaceOffer {
    bool sbw;
    bool bsl;
    bool twoWire;
    bool familyA;
};

// Example: family 0x10 with variant 8 is not SBW, because 8 lies between 6 and 9, so only JTAG and
// BSL are offered. Variant 12 is SBW and also offers BSL, because 12 >= 6.
InterfaceOffer interfaceOffer(const ChipDescriptor& d) {
    const int v = d.variant;
    if (d.family == 0x00) {
        return {false, true, false, false};
    }
    if (d.family == 0x10) {
        const bool sbw = v <= 5 || (v >= 10 && v <= 15) || v >= 64;
        return sbw ? InterfaceOffer{true, v >= 6, true, true}
                   : InterfaceOffer{false, true, false, true};
    }
    if (d.family == 0x20) {
        return {true, false, true, true};
    }
    if (d.family >= 0x30 && d.family <= 0x7F) {
        // The top bit of the variant marks SBW here. For example, variant 0x85 gives SBW and
        // two-wire, while 0x05 gives neither.
        const bool sbw = (v & 0x80) != 0;
        // The F471xx take the programmer's A form; their information memory is no longer a
        // way to tell them, since it is 2 segments on the silicon.
        return {sbw, true, sbw, d.family == kFamilyF471x};
    }
    if (d.family >= 0x80 && d.family <= 0x9F) {
        return {true, true, true, true};
    }
    // Every code from 0xA0 upward ends here, not only the codes listed in families.h.
    return {true, false, true, true};  // FRAM families and DRV91
}

// Restores every control that the MSPM0 branch changes, so moving from an MSPM0 chip to an MSP430
// one leaves no SWD caption, NONMAIN caption or hidden box behind.
void applyMsp430Rules(OptionControls& c, ChipDescriptor& d, bool bslPresent) {
    c[CheckBoxFuse].caption = kFuseCaption;
    c[ChkBoxEnInfoEP].caption = kInfoCaption;
    c[ChkBoxEnInfoEP].visible = true;
    c[ChkBoxEnPrtInfoEP] = {.enabled = false, .caption = kProtectedCaption};
    show(c[HexEditCommands], true);
    show(c[NonmainFileCommands], false);
    c[RadioBtnJTAG].caption = "JTAG";
    c[RadioButtonSBW].visible = true;
    c[RadioButtonSBW].enabled = true;
    c[RadioBtnBSL].visible = true;
    // Hidden by an MSPM0 chip before; an MSP430 chip offers them again.
    show(c[CheckBoxBSL], true);
    show(c[ChkBoxBSLWO], true);
    c[InfoFlash].caption = "Info Flash";
    // The BSL tab appears only for family 0xFA.
    show(c[TabSheetBSL], d.family == 0xFA);
    for (const ControlId id : {ReadBSLMemory1, CheckFuse1, CheckFuseBtn, SpdBtnFuse}) {
        show(c[id], true);
    }

    // A chip with no information segments cannot have info or protected-info erase selected, so
    // both boxes are cleared.
    c[ChkBoxEnInfoEP].enabled = d.infoSegments > 0;
    if (d.infoSegments == 0) {
        c[ChkBoxEnInfoEP].checked = false;
        c[ChkBoxEnPrtInfoEP].checked = false;
        c[ChkBoxEnPrtInfoEP].enabled = false;
    }

    const InterfaceOffer offer = interfaceOffer(d);
    c[RadioBtnJTAG].enabled = true;
    c[RadioButtonSBW].enabled = offer.sbw;
    c[RadioBtnBSL].enabled = offer.bsl;
    // Only the two-wire and family-A bits are replaced, and the other bits are kept. Example:
    // flags 0x0C with both offered become 0x5C.
    d.chipFlags = static_cast<std::uint8_t>((d.chipFlags & ~(kFlagTwoWire | kFlagFamilyA)) |
                                            (offer.twoWire ? kFlagTwoWire : 0) |
                                            (offer.familyA ? kFlagFamilyA : 0));
    // Chosen as a click would choose it, so the lock box follows the interface.
    clickInterface(c, offer.sbw ? RadioButtonSBW : RadioBtnJTAG);
    // The write-only BSL box is usable only when the caller reports a BSL present.
    c[ChkBoxBSLWO].enabled = bslPresent;
}

// Hides the MSP430-only controls and clears their checks, so collectOptions cannot pick up stale
// BSL settings. The fuse box is reused for turning SWD off, and the info box for NONMAIN.
void applyMspm0Rules(OptionControls& c) {
    show(c[HexEditCommands], false);
    show(c[NonmainFileCommands], true);
    c[CheckBoxBSL].checked = false;
    c[CheckBoxBSL].visible = false;
    c[ChkBoxBSLWO].checked = false;
    c[ChkBoxBSLWO].visible = false;
    c[CheckBoxFuse] = {.caption = "Diable SWD"};
    c[ChkBoxEnInfoEP].caption = "允许擦写NONMAIN";
    c[ChkBoxEnInfoEP].visible = true;
    c[ChkBoxEnInfoEP].checked = false;
    c[ChkBoxEnPrtInfoEP] = {.enabled = false, .visible = false, .caption = "允许编程NONMAIN"};
    show(c[TabSheetBSL], false);
    c[InfoFlash].caption = "NONMAIN";
    c[RadioBtnJTAG].caption = "SWD";
    // Runs before SBW is hidden, so an earlier SBW choice is unchecked rather than left checked on
    // a hidden button. It also re-enables the fuse box.
    clickInterface(c, RadioBtnJTAG);
    c[RadioButtonSBW].enabled = false;
    c[RadioButtonSBW].visible = false;
    c[RadioBtnBSL].visible = true;
    c[RadioBtnBSL].enabled = true;
    c[ChkBoxBSLWO].enabled = false;
    for (const ControlId id : {ReadBSLMemory1, CheckFuse1, BlewFuse1, CheckFuseBtn, SpdBtnFuse}) {
        show(c[id], false);
    }
}

}  // namespace

// The steps after the branch apply to both kinds of chip. The voltage group is reset to its first
// choice every time, and it, the NONMAIN write button and the factory-reset button appear only in
// MSPM0 mode.
void applyOptionRules(OptionControls& c, ChipDescriptor& d, bool bslPresent) {
    if (d.mspm0Mode) {
        applyMspm0Rules(c);
    } else {
        applyMsp430Rules(c, d, bslPresent);
    }
    // Apply chip hides the information page until an image fills its view.
    show(c[InfoFlash], false);
    c[RadioGrpVolt].visible = d.mspm0Mode;
    c[RadioGrpVolt].value = 0;
    show(c[SpdBtnWtNoMA], d.mspm0Mode);
    show(c[SpBtnFsctRst], d.mspm0Mode);
}

// Choosing BSL disables the fuse box and the fuse-check button, and any other radio enables them.
// It does not check whether the chosen radio is enabled.
void clickInterface(OptionControls& c, ControlId radio) {
    select(c, radio);
    const bool fuseAllowed = radio != RadioBtnBSL;
    c[CheckBoxFuse].enabled = fuseAllowed;
    c[CheckFuseBtn].enabled = fuseAllowed;
}

// For families above 0x0F the protected box is enabled only while the info box is ticked, and it
// is cleared when the info box is not. Codes 0x00 to 0x0F never allow it, and MSPM0 leaves it
// untouched.
void clickEnInfoEP(OptionControls& c, const ChipDescriptor& d) {
    if (d.mspm0Mode) {
        return;
    }
    if (d.family <= 0x0F) {
        c[ChkBoxEnPrtInfoEP].enabled = false;
        c[ChkBoxEnPrtInfoEP].checked = false;
        return;
    }
    c[ChkBoxEnPrtInfoEP].enabled = c[ChkBoxEnInfoEP].checked;
    if (!c[ChkBoxEnInfoEP].checked) {
        c[ChkBoxEnPrtInfoEP].checked = false;
    }
}

// Only a ticked box does anything: it warns unless suppressed, then forces info erase on and
// updates the protected box. Unticking changes no other control.
void clickFuse(OptionControls& c, const ChipDescriptor& d, Operator& op, bool suppressWarnings) {
    if (!c[CheckBoxFuse].checked) {
        return;
    }
    if (!suppressWarnings) {
        op.warning(kFuseWarning);
    }
    c[ChkBoxEnInfoEP].checked = true;
    clickEnInfoEP(c, d);
}

// The programmatic form of a click. It returns early when the state is unchanged, so no warning is
// repeated.
void setFuseChecked(OptionControls& c, const ChipDescriptor& d, bool checked, Operator& op,
                    bool suppressWarnings) {
    if (c[CheckBoxFuse].checked == checked) {
        return;
    }
    c[CheckBoxFuse].checked = checked;
    clickFuse(c, d, op, suppressWarnings);
}

void clickAutoDetect(OptionControls& c) {
    c[SpinEditIn].enabled = c[CheckBoxAut].checked;
    c[SpinEditOut].enabled = c[CheckBoxAut].checked;
}

// SBW wins over BSL. When neither is checked the result is the JTAG code, and in MSPM0 mode that
// code stands for SWD.
std::uint8_t selectedInterface(const OptionControls& c) {
    if (c[RadioButtonSBW].checked) {
        return kInterfaceSbw;
    }
    if (c[RadioBtnBSL].checked) {
        return kInterfaceBsl;
    }
    return kInterfaceJtag;
}

// The caller applies the returned effects to the image. The descriptor changes here, so a collect
// must follow any click that should reach the project.
CollectEffects collectOptions(OptionControls& c, ChipDescriptor& d, OptionFields& f) {
    CollectEffects effects;
    // Times are stored in 30 ms steps: 510 becomes 17 and is restored as 510, but 500 also becomes
    // 16 and comes back as 480.
    f.chipIn = static_cast<std::uint8_t>(c[SpinEditIn].value / 30);
    f.chipOut = static_cast<std::uint8_t>(c[SpinEditOut].value / 30);
    f.autoDetect = c[CheckBoxAut].checked ? 15 : 0;
    // The low three bits hold the interface code, and 0x08 marks write-only BSL.
    f.interfaceByte =
        static_cast<std::uint8_t>(selectedInterface(c) | (c[ChkBoxBSLWO].checked ? 0x08 : 0));

    if (!d.mspm0Mode) {
        if (!c[CheckBoxFuse].checked) {
            f.fuseCode = 0;
            // An FR2xx/FR4xx chip with the box unticked asks the caller to clear its lock
            // signature from the image.
            effects.clearFr2Fuse = d.family == 0xA0;
        } else if (d.family == 0xA0) {
            // FR2xx/FR4xx lock themselves with a signature in the image, not a fuse.
            f.fuseCode = 0;
            effects.writeFr2Fuse = true;
        } else {
            f.fuseCode = 15;
        }
        // The protected bits are written only when info segments exist; otherwise they are cleared
        // together with the info box.
        if (d.infoSegments > 0) {
            d.chipFlags =
                static_cast<std::uint8_t>((d.chipFlags & ~kFlagProtectedInfo) |
                                          (c[ChkBoxEnPrtInfoEP].checked ? kFlagProtectedInfo : 0));
        } else {
            d.chipFlags &= static_cast<std::uint8_t>(~kFlagProtectedInfo);
            c[ChkBoxEnInfoEP].checked = false;
        }
        // Bits 1 and 2 are cleared, then set to 6 or 4. Example: the default 0xA504 becomes 0xA506
        // with info erase and stays 0xA504 without it.
        d.optionWord &= static_cast<std::uint16_t>(~kOptionInfoMask);
        if (c[ChkBoxEnInfoEP].checked) {
            f.infoEraseCode = 15;
            d.optionWord |= 6;
        } else {
            f.infoEraseCode = 0;
            d.optionWord |= 4;
        }
        if (c[CheckBoxBSL].checked) {
            // Adding 48 sets bits 0x30, which restore reads back as the BSL box. For example, 15
            // becomes 63.
            f.infoEraseCode = static_cast<std::uint8_t>(f.infoEraseCode + 48);
        }
    } else {
        const bool swdOff = c[CheckBoxFuse].checked;
        // The pattern for NONMAIN bytes 4 to 7. Ticking the SWD-off box replaces its first two
        // bytes with 0xFF.
        effects.nonmainBytes4to7 = std::array<std::uint8_t, 4>{
            static_cast<std::uint8_t>(swdOff ? 0xFF : 0xBB),
            static_cast<std::uint8_t>(swdOff ? 0xFF : 0xAA), 0xBB, 0xAA};
        f.fuseCode = 0;
        f.infoEraseCode = 15;
        d.optionWord = 0;
        d.chipFlags =
            static_cast<std::uint8_t>((d.chipFlags & ~kFlagNonmainWrite) |
                                      (c[ChkBoxEnInfoEP].checked ? kFlagNonmainWrite : 0));
    }

    f.powerUp = static_cast<std::uint8_t>(c[SpinEditPowOn].value / 10);
    f.powerDown = static_cast<std::uint8_t>(c[SpinEditPowDw].value / 10);
    const int tck = c[ComBoxSpdCLK].value;
    // A combo index n of 1 or more gives 1 << (n - 1), so index 3 gives 4. Index 0 or below gives
    // 0.
    f.tckSpeed = static_cast<std::uint8_t>(tck <= 0 ? 0 : 1 << (tck - 1));
    // The SBW delay is stored in 50 steps less one, so 100 becomes 1.
    f.sbwDelay = static_cast<std::uint8_t>(c[SpinEditSDIO].value / 50 - 1);

    if (d.mspm0Mode) {
        // For MSPM0, 0x20 marks SWD and 0x80 the second voltage choice; the mask 0x5F clears both
        // bits before they are set. On MSP430 only the top bit is cleared.
        f.interfaceByte = static_cast<std::uint8_t>((f.interfaceByte & 0x5F) |
                                                    (c[RadioBtnJTAG].checked ? 0x20 : 0) |
                                                    (c[RadioGrpVolt].value == 1 ? 0x80 : 0));
    } else {
        f.interfaceByte &= 0x7F;
    }
    // Bit 0x10 carries the serial number's byte order for both chip kinds.
    f.interfaceByte =
        static_cast<std::uint8_t>((f.interfaceByte & ~0x10) | (c[ChkBoxOrder].checked ? 0x10 : 0));
    f.blankError = c[ChkBoxBlkEr].checked;
    f.checksumDisplay = c[RadioGrpDSP].value;
    return effects;
}

// The inverse of collectOptions. The fuse box is rebuilt from image state where the fields do not
// hold it.
void restoreOptionControls(OptionControls& c, ChipDescriptor& d, const OptionFields& f,
                           const RestoredImage& image) {
    c[SpinEditIn].value = f.chipIn * 30;
    c[SpinEditOut].value = f.chipOut * 30;
    c[CheckBoxAut].checked = f.autoDetect != 0;
    // Keeps the two time spin edits enabled only when auto-detect is ticked.
    clickAutoDetect(c);
    c[SpinEditPowOn].value = f.powerUp * 10;
    c[SpinEditPowDw].value = f.powerDown * 10;
    c[RadioGrpVolt].value = (f.interfaceByte & 0x80) != 0 ? 1 : 0;
    // The serial number's byte order travels in the interface byte: without it every chip
    // numbered from a loaded project carries its number the other way round.
    c[ChkBoxOrder].checked = (f.interfaceByte & 0x10) != 0;
    if (d.mspm0Mode) {
        c[ChkBoxEnInfoEP].checked = (d.chipFlags & kFlagNonmainWrite) != 0;
        // SWD travels as the JTAG code with its own bit; BSL as the BSL code.
        clickInterface(c, (f.interfaceByte & 0x07) == kInterfaceBsl ? RadioBtnBSL : RadioBtnJTAG);
        c[CheckBoxFuse].checked = image.nonmain4 != 0xBB && image.nonmain5 != 0xAA;
    } else {
        const std::uint8_t code = f.interfaceByte & 0x07;
        // Any code other than SBW or BSL is shown as JTAG.
        clickInterface(c, code == kInterfaceSbw   ? RadioButtonSBW
                          : code == kInterfaceBsl ? RadioBtnBSL
                                                  : RadioBtnJTAG);
        c[ChkBoxBSLWO].checked = (f.interfaceByte & 0x08) != 0;
        // FR2xx/FR4xx carry their lock in the image, not in the fuse code (always 0 for
        // them): the box is ticked only when the image already holds the signature.
        c[CheckBoxFuse].checked = d.family == 0xA0 ? image.fr2Locked : f.fuseCode != 0;
        c[ChkBoxEnPrtInfoEP].checked = (d.chipFlags & kFlagProtectedInfo) != 0;
        c[ChkBoxEnInfoEP].checked = (f.infoEraseCode & 0x0F) != 0;
        // Reads back the 0x30 bits that collectOptions adds for the BSL box.
        c[CheckBoxBSL].checked = (f.infoEraseCode & 0x30) != 0;
    }
    c[ChkBoxBlkEr].checked = f.blankError;
    c[RadioGrpDSP].value = f.checksumDisplay;
    // The info bits of the option word stay cleared until the next collectOptions sets them again.
    d.optionWord &= static_cast<std::uint16_t>(~kOptionInfoMask);
}

}  // namespace gf::chip
