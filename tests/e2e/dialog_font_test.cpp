// The dialog's texts in the font that the prefix gives for the template's face name: where that
// face is missing and the platform falls back to another one, every text still shows whole;
// where a font answers to the name, as Windows' own does, the template's layout stands.
#include "resource.h"
#include "test_support.h"
#include "wide_support.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

static void SetValue(HKEY root, const std::wstring& key, const std::wstring& name, DWORD type,
                     const void* data, DWORD size)
{
    HKEY opened;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(root, key.c_str(), 0, NULL, 0, KEY_SET_VALUE, NULL, &opened, NULL));
    EXPECT_EQ(ERROR_SUCCESS,
              RegSetValueExW(opened, name.c_str(), 0, type, (const BYTE*)data, size));
    RegCloseKey(opened);
}

static void SetText(HKEY root, const std::wstring& key, const std::wstring& name,
                    const std::wstring& text)
{
    SetValue(root, key, name, REG_SZ, text.c_str(), (DWORD)((text.size() + 1) * sizeof(WCHAR)));
}

static const WCHAR ReplacementsKey[] = L"Software\\Wine\\Fonts\\Replacements";
static const WCHAR TemplateFace[] = L"ＭＳ Ｐゴシック";

// The face names that the prefix maps to installed fonts.
static std::vector<std::wstring> ReplacedFaces()
{
    std::vector<std::wstring> names;
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, ReplacementsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    WCHAR name[256];
    DWORD length = ARRAYSIZE(name);
    for (DWORD i = 0; RegEnumValueW(key, i, name, &length, NULL, NULL, NULL, NULL) == ERROR_SUCCESS;
         i++, length = ARRAYSIZE(name))
        names.push_back(name);
    RegCloseKey(key);
    return names;
}

// A control as the platform placed it, in pixels of the dialog's client area.
struct Placed {
    int id;
    RECT rect;
    long needed;    // what the platform says the control needs for its text (template only)
    long textWidth; // the text's extent in the dialog's font (template only)
};

static const int ControlIds[] = {IDOK, IDC_DESKTOP_LINK, IDC_STARTMENU_LINK, IDCANCEL};

// The template laid out untouched by a process set up as the utility is.
struct TemplateLayout {
    bool namedFaceSelected;
    std::string faces; // the named and the selected face, for messages
    std::vector<Placed> controls;
};

// "" when the layout was read, else what went wrong.
static std::string LayTemplateOut(TemplateLayout* layout)
{
    std::string report = ScratchFolder("dialog-font-report") + "\\layout.txt";
    RunningUtility probe;
    if (!StartProgram(&probe, BuildPath("tests\\fixtures\\template_layout.exe"),
                      "\"" + report + "\" \"" + BuildPath("bin\\RavokShortcut.exe") + "\""))
        return "template_layout.exe did not start, error " + std::to_string(GetLastError());
    DWORD code = WaitForExitCode(&probe, 10000);
    if (code != 0)
        return "template_layout.exe ended with " + std::to_string(code) +
               " (259: still running after 10 s)";
    std::string text = ReadWholeFile(report);
    const char* line = text.c_str();
    int named = 0;
    if (sscanf(line, "face %d", &named) != 1)
        return "no face line in its report: " + text;
    layout->namedFaceSelected = named == 1;
    const char* end = strchr(line, '\n');
    if (!end)
        return "its report ends after the face line: " + text;
    layout->faces = std::string(line + 7, end);
    layout->controls.clear();
    for (line = end + 1; *line; line = strchr(line, '\n') + 1) {
        Placed p = {};
        long width = 0, height = 0;
        if (sscanf(line, "%d %ld %ld %ld %ld %ld %ld", &p.id, &p.rect.left, &p.rect.top, &width,
                   &height, &p.needed, &p.textWidth) != 7)
            return "a control line it cannot read: " + text;
        p.rect.right = p.rect.left + width;
        p.rect.bottom = p.rect.top + height;
        layout->controls.push_back(p);
        if (!strchr(line, '\n'))
            break;
    }
    return layout->controls.size() == ARRAYSIZE(ControlIds) ? "" : "not four controls: " + text;
}

// The utility's dialog as it shows: each control's place in the client area, and the area.
static bool ShownLayout(HWND dialog, std::vector<Placed>* controls, RECT* client)
{
    GetClientRect(dialog, client);
    controls->clear();
    for (int id : ControlIds) {
        HWND control = GetDlgItem(dialog, id);
        if (!control)
            return false;
        Placed p = {id, {}, 0, 0};
        GetWindowRect(control, &p.rect);
        MapWindowPoints(NULL, dialog, (POINT*)&p.rect, 2);
        controls->push_back(p);
    }
    return true;
}

static std::string Describe(const RECT& r)
{
    char text[96];
    snprintf(text, sizeof text, "(%ld,%ld) %ld x %ld", r.left, r.top, r.right - r.left,
             r.bottom - r.top);
    return text;
}

struct Setting {
    const char* name;
    DWORD dpi;
    const WCHAR* windowsVersion;
};

class DialogFont : public ::testing::Test
{
  protected:
    std::vector<SavedValue> saved;
    std::vector<std::wstring> replaced;
    void SetUp() override
    {
        const char* codePage = getenv("EXPECT_ANSI_CODE_PAGE");
        if (codePage) {
            ASSERT_EQ((UINT)atoi(codePage), GetACP()) << "the test runs in the wrong locale";
        }
        RemoveBrandKey();
        ASSERT_NE("", InstallStandIn("dialog-font"));
        replaced = ReplacedFaces();
        for (const std::wstring& face : replaced)
            saved.push_back(SaveValue(HKEY_CURRENT_USER, ReplacementsKey, face));
        saved.push_back(SaveValue(HKEY_CURRENT_USER, ReplacementsKey, TemplateFace));
        saved.push_back(SaveValue(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels"));
        saved.push_back(SaveValue(HKEY_CURRENT_USER, L"Software\\Wine", L"Version"));
    }
    void TearDown() override
    {
        for (const SavedValue& value : saved)
            EXPECT_EQ(ERROR_SUCCESS, RestoreValue(value)) << Utf8Text(value.name);
        RemoveBrandKey();
        RemoveTree("C:\\tests\\dialog-font");
        RemoveTree("C:\\tests\\dialog-font-report");
    }
    // Programs started from now on see this DPI and Windows version.
    void Apply(const Setting& s)
    {
        SetValue(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, &s.dpi,
                 sizeof s.dpi);
        SetText(HKEY_CURRENT_USER, L"Software\\Wine", L"Version", s.windowsVersion);
    }
    void RemoveFontMapping()
    {
        for (const std::wstring& face : replaced)
            RegDeleteKeyValueW(HKEY_CURRENT_USER, ReplacementsKey, face.c_str());
    }
    // The template laid out untouched, and the utility's dialog as it shows, in one setting.
    void Measure(const Setting& s, TemplateLayout* layout, std::vector<Placed>* shown, RECT* client)
    {
        Apply(s);
        std::string failed = LayTemplateOut(layout);
        ASSERT_EQ("", failed) << s.name << ": the template could not be laid out";
        RunningUtility run;
        ASSERT_TRUE(StartUtility(&run)) << s.name;
        HWND dialog = WaitForProcessDialog(run.process.dwProcessId, 10000);
        ASSERT_TRUE(dialog && IsShortcutDialog(dialog)) << s.name << ": no dialog in 10 s";
        EXPECT_TRUE(ShownLayout(dialog, shown, client)) << s.name << ": a control is missing";
        ClickButton(dialog, IDCANCEL);
        EXPECT_EQ(0u, WaitForExitCode(&run, 10000)) << s.name;
        CloseUtility(&run);
    }
};

static const Setting Settings[] = {
    {"96 DPI, Windows 7", 96, L"win7"},
    {"96 DPI, Windows 10", 96, L"win10"},
    {"144 DPI, Windows 7", 144, L"win7"},
    {"144 DPI, Windows 10", 144, L"win10"},
};

static bool Overlap(const RECT& a, const RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

TEST_F(DialogFont, WithoutTheNamedFontEveryTextShowsWhole)
{
    RemoveFontMapping();
    for (const Setting& s : Settings) {
        TemplateLayout layout;
        std::vector<Placed> shown;
        RECT client = {};
        Measure(s, &layout, &shown, &client);
        if (HasFatalFailure())
            return;
        ASSERT_FALSE(layout.namedFaceSelected)
            << s.name << ": the template's face is still found (" << layout.faces << ")";
        // The fault this guards against: the template alone cuts the desktop box's text.
        const Placed& desktop = layout.controls[1];
        ASSERT_EQ(IDC_DESKTOP_LINK, desktop.id);
        EXPECT_GT(desktop.needed, desktop.rect.right - desktop.rect.left)
            << s.name << ": the fallback face (" << layout.faces << ") fits the template";
        for (size_t i = 0; i < shown.size(); i++) {
            const Placed& as = layout.controls[i];
            const RECT& r = shown[i].rect;
            std::string where = std::string(s.name) + ", control " + std::to_string(as.id) +
                                " at " + Describe(r) + " in " + layout.faces;
            EXPECT_GT(as.needed, as.textWidth) << where << ": the need leaves out the text";
            EXPECT_GE(r.right - r.left, as.needed) << where << ": its text needs " << as.needed;
            EXPECT_EQ(as.rect.left, r.left) << where;
            EXPECT_EQ(as.rect.top, r.top) << where;
            EXPECT_EQ(as.rect.bottom - as.rect.top, r.bottom - r.top) << where;
            EXPECT_LE(r.right, client.right) << where << ": beyond the dialog";
            for (size_t j = 0; j < i; j++)
                EXPECT_FALSE(Overlap(r, shown[j].rect))
                    << where << ": over control " << shown[j].id << " " << Describe(shown[j].rect);
        }
    }
}

struct MappedCase {
    const char* name;
    const WCHAR* font; // the installed font behind the template's face name
    DWORD dpi;
    bool cutsText; // the desktop box's text needs more than the template gives it
};

// A font that answers to the template's name is the template's own, as on Windows: its sizes
// stand even where that font is wider than the one it was made for.
TEST_F(DialogFont, WhereAFontAnswersToTheNameTheTemplateStands)
{
    static const MappedCase cases[] = {
        {"the project's proportional face, 96 DPI", L"IPAPGothic", 96, false},
        {"the project's proportional face, 144 DPI", L"IPAPGothic", 144, false},
        {"a monospaced face that cuts the text, 96 DPI", L"IPAGothic", 96, true},
    };
    RemoveFontMapping();
    for (const MappedCase& c : cases) {
        SetText(HKEY_CURRENT_USER, ReplacementsKey, TemplateFace, c.font);
        TemplateLayout layout;
        std::vector<Placed> shown;
        RECT client = {};
        Measure({c.name, c.dpi, L"win10"}, &layout, &shown, &client);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(layout.namedFaceSelected) << c.name << ": " << layout.faces;
        const Placed& desktop = layout.controls[1];
        EXPECT_EQ(c.cutsText, desktop.needed > desktop.rect.right - desktop.rect.left)
            << c.name << ": the desktop box needs " << desktop.needed << " in "
            << Describe(desktop.rect);
        for (size_t i = 0; i < shown.size(); i++)
            EXPECT_TRUE(EqualRect(&layout.controls[i].rect, &shown[i].rect))
                << c.name << ", control " << layout.controls[i].id << ": the template has "
                << Describe(layout.controls[i].rect) << ", the dialog shows "
                << Describe(shown[i].rect);
    }
}
