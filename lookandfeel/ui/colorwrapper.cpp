/*
 * Colours a form from a skin file by means of a static rule table. The table maps a component's
 * class to settings, each naming a skin key, a target property and a kind. ApplySkinFile loads the
 * skin and passes it to ApplySkin, which treats the form first and then walks its owned components
 * recursively, looking up a control's own entry before the entry of its class. ApplyColourFormLook
 * is the entry point for new forms and reaches TColorWrapper by name through the class registry,
 * so the session must have registered that class beforehand. Exceptions on the skin path are
 * swallowed, leaving a form partly coloured at worst.
 */
#include "lookandfeel/ui/colorwrapper.h"

#include "common/core/fileops.h"
#include "common/core/files.h"
#include "common/core/formhook.h"
#include "common/ui/monitors.h"
#include "lookandfeel/core/classregistry.h"
#include "lookandfeel/core/lookfiles.h"
#include "lookandfeel/core/properties.h"
#include "lookandfeel/core/skinfile.h"
#include "lookandfeel/ui/components.h"

#include <QWidget>

#include <exception>
#include <string>
#include <vector>

namespace lookandfeel {

namespace {

// The kind picks both the reader and the writer: Integer is read with skin.Integer, the other two
// with skin.Colour, and Gradient alone is written through setGradient.
enum class TSettingKind { Colour, Integer, Gradient };

// The key is the name used in the skin file and the property is the name on the component. They
// may differ, as with key "EmptyColor", which is written to "RichEmptyEditColor_".
struct TSetting {
    const char *key;
    const char *property;
    TSettingKind kind;
    std::string classEntry; // empty: no per-class entry
};

// Exact compares the component's own class name, so a subclass with another name does not match.
// PopupMenuFamily accepts descendants too, and AnyForm ignores class names altogether.
enum class TMatch { Exact, AnyForm, PopupMenuFamily };

// The names may be empty only for AnyForm; PopupMenuFamily reads the first name and needs at least
// one.
struct TClassRule {
    std::vector<const char *> classNames;
    TMatch match;
    std::vector<TSetting> settings;
};

constexpr TSettingKind kColour = TSettingKind::Colour;
constexpr TSettingKind kInteger = TSettingKind::Integer;

// With the prefix "TCBrowser" the second setting reads the class entry "TCBrowser_ReadOnlyColor"
// and writes the property "ReadOnlyColor_".
std::vector<TSetting> browserSettings(const std::string &prefix)
{
    return {{"Color", "Color", kColour, prefix + "_Color"},
            {"ReadOnlyColor", "ReadOnlyColor_", kColour, prefix + "_ReadOnlyColor"},
            {"EmptyColor", "RichEmptyEditColor_", kColour, prefix + "_EmptyColor"}};
}

std::vector<TSetting> flatButtonSettings(const std::string &prefix)
{
    // Without a class entry, visibility can be set for a single control only, never for all
    // buttons of the class at once.
    std::vector<TSetting> settings {{"Visible", "Visible", kInteger, {}}};
    for (const char *colour : {"Color", "ColorDown", "ColorFocused", "ColorBorder", "ColorHighLight", "ColorShadow"})
        settings.push_back({colour, colour, kColour, prefix + "_" + colour});
    // The skin key is upper case while the property is not: "TFlatButton_ROUND" ends up in
    // "Round".
    const std::pair<const char *, const char *> integers[] {{"ROUND", "Round"}, {"Margin", "Margin"},
                                                            {"Spacing", "Spacing"}};
    for (const auto &[key, property] : integers)
        settings.push_back({key, property, kInteger, prefix + "_" + key});
    return settings;
}

// The table is built on the first call and lives until the program ends, so pointers to its rules
// stay valid. Its order matters, because ruleFor takes the first match.
const std::vector<TClassRule> &classRules()
{
    static const std::vector<TClassRule> rules = [] {
        std::vector<TClassRule> r;
        r.push_back({{"TsCheckBox"}, TMatch::Exact, {{"Color", "Color", kColour, "TsCheckBox_Color"}}});
        r.push_back({{"TFlatMemo"}, TMatch::Exact,
                     {{"ColorFocused", "ColorFocused", kColour, "TFlatMemo_ColorFocused"},
                      {"ColorFlat", "ColorFlat", kColour, "TFlatMemo_ColorFlat"},
                      {"ColorBorder", "ColorBorder", kColour, "TFlatMemo_ColorBorder"}}});
        r.push_back({{"TListBox"}, TMatch::Exact, {{"Color", "Color", kColour, "TListBox_Color"}}});
        r.push_back({{"TWizardNotebook"}, TMatch::Exact, {{"Color", "Color", kColour, "TWizardNotebook_Color"}}});
        r.push_back({{"TAdressBrowser"}, TMatch::Exact,
                     {{"Color", "Color", kColour, "TAdressBrowser_Color"},
                      {"ChoiseEnterColor", "ChoiseEnterColor", kColour, "TAdressBrowser_ChoiseEnterColor"},
                      {"ChoiseExitColor", "ChoiseExitColor", kColour, "TAdressBrowser_ChoiseExitColor"}}});
        r.push_back({{"TCPrivateBrowser"}, TMatch::Exact, browserSettings("TCPrivateBrowser")});
        r.push_back({{"TCBrowser"}, TMatch::Exact, browserSettings("TCBrowser")});
        r.push_back({{"TOrderBrowser"}, TMatch::Exact, browserSettings("TOrderBrowser")});
        // Catches every form that no rule above has claimed. A rule below therefore applies only
        // to components that are not forms: a TPanel shown as a top-level window gets "Form_Color"
        // and not "TPanel_Color".
        r.push_back({{}, TMatch::AnyForm, {{"Color", "Color", kColour, "Form_Color"}}});
        // All these edit classes share the class entries of TDCCustomChoiceEdit, so one line in
        // the skin colours the whole group; a single control can still differ through its own
        // entry.
        r.push_back({{"TI_CustomChoiceEdit", "TI_CFloatEdit", "TI_FloatEdit", "TDCCustomFormEdit",
                      "TDCCustomTreeEdit", "TDCCustomGridEdit", "TDCCustomComboBox", "TDCComboBox",
                      "TDCCustomFloatEdit", "TDCFloatEdit", "TDCCustomDateEdit", "TDCDateEdit", "TDCChoiceEdit",
                      "TDCCustomChoiceEdit", "TDCCustomListComboBox"},
                     TMatch::Exact,
                     {{"DrawStyle", "DrawStyle", kInteger, "TDCCustomChoiceEdit_DrawStyle"},
                      {"Visible", "Visible", kInteger, {}},
                      {"Color", "Color", kColour, "TDCCustomChoiceEdit_Color"}}});
        r.push_back({{"TPageControl"}, TMatch::Exact, {{"Visible", "Visible", kInteger, {}}}});
        // The key "Color" goes to the property "ColorFlat" here.
        r.push_back({{"TFlatSpinEditInteger"}, TMatch::Exact,
                     {{"Color", "ColorFlat", kColour, "TFlatSpinEditInteger_Color"}}});
        r.push_back({{"TStringGrid"}, TMatch::Exact, {{"Color", "Color", kColour, "TStringGrid_Color"}}});
        r.push_back({{"TScrollBox"}, TMatch::Exact, {{"Color", "Color", kColour, "TScrollBox_Color"}}});
        r.push_back({{"TRichEditWithLinks"}, TMatch::Exact,
                     {{"Color", "Color", kColour, "TRichEditWithLinks_Color"}}});
        r.push_back({{"TPanel"}, TMatch::Exact,
                     {{"BevelInner", "BevelInner", kInteger, "TPanel_BevelInner"},
                      {"BevelOuter", "BevelOuter", kInteger, "TPanel_BevelOuter"},
                      {"Visible", "Visible", kInteger, {}},
                      {"Color", "Color", kColour, "TPanel_Color"}}});
        r.push_back({{"TFlatCheckBox"}, TMatch::Exact,
                     {{"Visible", "Visible", kInteger, {}},
                      {"Color", "Color", kColour, "TFlatCheckBox_Color"}}});
        r.push_back({{"THTMLabel"}, TMatch::Exact, {{"Color", "Color", kColour, "THTMLabel_Color"}}});
        // TAdvStringGrid has no class entries of its own and follows those of TI_DBGrid.
        r.push_back({{"TI_DBGrid", "TAdvStringGrid"}, TMatch::Exact,
                     {{"Color", "Color", kColour, "TI_DBGrid_Color"},
                      {"FixedColor", "FixedColor", kColour, "TI_DBGrid_FixedColor"},
                      {"BorderStyle", "BorderStyle", kInteger, "TI_DBGrid_BorderStyle"}}});
        r.push_back({{"TTabSet"}, TMatch::Exact,
                     {{"Visible", "Visible", kInteger, {}},
                      {"BackgroundColor", "BackgroundColor", kColour, "TTabSet_BackgroundColor"},
                      {"SelectedColor", "SelectedColor", kColour, "TTabSet_SelectedColor"},
                      {"UnselectedColor", "UnselectedColor", kColour, "TTabSet_UnselectedColor"}}});
        r.push_back({{"TFlatPanel"}, TMatch::Exact,
                     {{"Visible", "Visible", kInteger, {}},
                      {"Color", "Color", kColour, "TFlatPanel_Color"},
                      {"ColorHighLight", "ColorHighLight", kColour, "TFlatPanel_ColorHighLight"},
                      {"ColorShadow", "ColorShadow", kColour, "TFlatPanel_ColorShadow"}}});
        r.push_back({{"TFlatButton"}, TMatch::Exact, flatButtonSettings("TFlatButton")});
        r.push_back({{"TFlatSpeedButton"}, TMatch::Exact, flatButtonSettings("TFlatSpeedButton")});
        // Also covers classes derived from ToxPopupMenu. Its class entries start with "MENUPOP",
        // not with the class name, and "FirstColor" is a colour that goes into the background
        // gradient.
        r.push_back({{"ToxPopupMenu"}, TMatch::PopupMenuFamily,
                     {{"Color", "Color", kColour, "MENUPOP_Color"},
                      {"FirstColor", "Background.Gradient", TSettingKind::Gradient, "MENUPOP_FirstColor"}}});
        r.push_back({{"ToxMenu"}, TMatch::Exact,
                     {{"Color", "Color", kColour, "MENU_Color"},
                      {"FirstColor", "Background.Gradient", TSettingKind::Gradient, "MENU_FirstColor"}}});
        r.push_back({{"TFlatGroupBox"}, TMatch::Exact,
                     {{"Color", "Color", kColour, "TFlatGroupBox_Color"},
                      {"ColorBorder", "ColorBorder", kColour, "TFlatGroupBox_ColorBorder"}}});
        r.push_back({{"TTreeView"}, TMatch::Exact, {{"Color", "Color", kColour, "TTreeView_Color"}}});
        return r;
    }();
    return rules;
}

// The class name is passed in so that it is worked out once per component and not once per rule.
bool matches(const TClassRule &rule, const QObject *component, const QString &className)
{
    switch (rule.match) {
    case TMatch::AnyForm:
        return IsForm(component);
    case TMatch::PopupMenuFamily:
        return DescendsFrom(component, QLatin1String(rule.classNames.front()));
    case TMatch::Exact:
        break;
    }
    return std::any_of(rule.classNames.begin(), rule.classNames.end(),
                       [&className](const char *name) { return className == QLatin1String(name); });
}

// A null result means that the class has no rule and the component itself stays untouched; what it
// owns is still walked.
const TClassRule *ruleFor(const QObject *component)
{
    const QString className = ClassNameOf(component);
    for (const TClassRule &rule : classRules()) {
        if (matches(rule, component, className))
            return &rule;
    }
    return nullptr;
}

// The menu's background gradient, set only when it changes, then redrawn.
void setGradient(QObject *menu, std::int32_t colour)
{
    // The path leads through a nested object, so the property must be read and written on
    // ref.object and not on the menu.
    const TPropertyRef ref = ResolvePath(menu, u"Background.Gradient");
    if (ref.kind != TPropertyKind::Integer || ref.property.read(ref.object).toInt() == colour)
        return;
    ref.property.write(ref.object, int(colour));
    // The menu may be a plain object, and the cast to QWidget holds only after this check.
    if (menu->isWidgetType())
        static_cast<QWidget *>(menu)->update();
}

// For a panel with the entry name "MainForm.Panel1" and the key "Color", "MainForm.Panel1|Color"
// is tried first and "TPanel_Color" second. If neither yields a value, the property keeps what it
// has.
void applySetting(const TSkinFile &skin, const TSetting &setting, QObject *component, const QString &controlEntry)
{
    const QString key = QLatin1String(setting.key);
    const QString perControl = controlEntry + QLatin1Char('|') + key;
    const QString perClass = QString::fromStdString(setting.classEntry);
    const auto lookUp = [&](const QString &name) {
        return setting.kind == kInteger ? skin.Integer(name) : skin.Colour(name);
    };
    std::optional<std::int32_t> value = lookUp(perControl);
    // Tests whether a value is present, not whether it is zero: an entry of 0 for the control
    // still wins over the class entry.
    if (!value && !perClass.isEmpty())
        value = lookUp(perClass);
    if (!value)
        return;
    if (setting.kind == TSettingKind::Gradient)
        setGradient(component, *value);
    else
        SetOrdinalValue(component, QString::fromLatin1(setting.property), *value);
}

// The form's own entries carry its bare name, as in "MainForm|Color"; an owned component gets the
// prefix, as in "MainForm.Panel1|Color".
void applyRules(const TSkinFile &skin, QObject *component, const QString &prefix, bool isRoot)
{
    const TClassRule *rule = ruleFor(component);
    if (!rule)
        return;
    const QString controlEntry = isRoot ? component->objectName() : prefix + component->objectName();
    for (const TSetting &setting : rule->settings)
        applySetting(skin, setting, component, controlEntry);
}

// A failure while one component is given its settings ends the walk of its
// siblings; the walk of the lists above goes on.
void walkOwned(const TSkinFile &skin, QObject *owner, const QString &prefix)
{
    try {
        for (QObject *component : OwnedComponents(owner)) {
            applyRules(skin, component, prefix, false);
            // The prefix stays that of the form at every depth. A button owned by Panel1 is looked
            // up as "MainForm.Button1", without the panel's name in between.
            walkOwned(skin, component, prefix);
        }
    } catch (const std::exception &) {
        // Colours are cosmetic: the rest of this list keeps its design.
    }
}

void addListing(const QObject *owner, QStringList &lines)
{
    for (const QObject *component : OwnedComponents(owner)) {
        lines.append(component->objectName());
        addListing(component, lines);
    }
}

void writeListing(const QObject *form, const QString &folder)
{
    try {
        if (!common::ForceDirectories(folder))
            return;
        // The folder and the file name are joined as they are, so the folder must end with a
        // separator. A form named "MainForm" gives "MainForm-DEBUG.DAT".
        common::SaveStringsToFile(ComponentListing(form), folder + form->objectName() + QStringLiteral("-DEBUG.DAT"));
    } catch (const std::exception &) {
        // The listing is a help for skin authors; without a writable folder there is none.
    }
}

// One flag shared by all calls, returned by reference so that the guard in ApplyColourFormLook can
// set and reset it.
bool &deferring()
{
    static bool inside = false;
    return inside;
}

} // namespace

// The form must not be null here; ApplySkinFile checks that before it calls.
void ApplySkin(const TSkinFile &skin, QObject *form)
{
    const QString prefix = form->objectName() + QLatin1Char('.');
    applyRules(skin, form, prefix, true);
    walkOwned(skin, form, prefix);
}

QStringList ComponentListing(const QObject *form)
{
    // For a form "MainForm" that owns Panel1, which in turn owns Button1, the lines are
    // "MainForm.", "Panel1" and "Button1".
    QStringList lines {form->objectName() + QLatin1Char('.')};
    addListing(form, lines);
    return lines;
}

void ApplySkinFile(const QString &skinFile, const QString &listingFolder, QObject *form)
{
    if (!form)
        return;
    try {
        if (!common::FileExists(skinFile))
            return;
        const std::optional<QByteArray> bytes = ReadWholeFile(skinFile);
        if (!bytes)
            return;
        const TSkinFile skin = TSkinFile::FromBytes(*bytes);
        // An empty skin ends here, so it produces no listing either.
        if (skin.Empty())
            return;
        // Runs before the listing, so a failure to write that file cannot cost the form its
        // colours.
        ApplySkin(skin, form);
        if (skin.DebugOutput())
            writeListing(form, listingFolder);
    } catch (const std::exception &) {
        // Colours are cosmetic: the form keeps what was set so far.
    }
}

void TColorWrapper::SetProperties(QObject *form)
{
    ApplySkinFile(SkinFileName(), DebugSkinFolder(), form);
}

// The registry is asked on every call, so the choice between the full look and the colour skin
// follows whatever is registered at that moment.
void ApplyColourFormLook(QWidget *form, bool place)
{
    if (!form)
        return;
    if (FindClass(u"TLookAndFeelWrapper")) {
        // The full look-and-feel holds the hook; a hook that is this very
        // controller must not call itself again.
        if (deferring())
            return;
        // The destructor resets the flag even when the hook throws; otherwise every later form
        // would be turned away by the check above.
        struct Inside {
            Inside() { deferring() = true; }
            ~Inside() { deferring() = false; }
        } inside;
        common::CallPrepareFormHook(form, place);
        return;
    }
    const bool isForm = IsForm(form);
    if (isForm)
        SetOrdinalValue(form, u"HelpContext", 1);
    // Frameless forms and widgets that are not forms keep their position even when placing is
    // asked for.
    if (place && isForm && HasBorder(form))
        common::PlaceFormOnMonitor(form, false);
    CallClassOperation(u"TColorWrapper", "SetProperties", form);
}

TColourControllerSession::TColourControllerSession()
{
    // The class is registered before the hook is offered, so the first form to come through the
    // hook already finds it by name.
    RegisterClass(TColorWrapper::staticMetaObject);
    common::SetPrepareFormHook(ApplyColourFormLook);
}

TColourControllerSession::~TColourControllerSession()
{
    // The hook goes first, so it is no longer offered once the class has left the registry.
    common::ClearPrepareFormHook();
    UnRegisterClass(TColorWrapper::staticMetaObject);
}

} // namespace lookandfeel
