/*
 * Serves the INI interface from file lines held in memory, which are loaded on first access and
 * written back only after a change. Lookups find the section's id first and then the key's line
 * within it; edits change lines_ and set modified_. SaveIfModified writes the lines out and clears
 * that flag. It is reached from UpdateFile, from WriteString with three empty arguments, and from
 * the destructor, which swallows errors.
 */
#include "settings/fastinifile.h"

#include "common/core/files.h"

namespace settings {

namespace {

// Returns a view into the caller's text, so that text must outlive the result.
std::string_view trimBlanks(std::string_view text)
{
    const auto blank = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 1 && byte <= 32;
    };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool breaksLines(std::string_view text)
{
    // The explicit length 3 keeps the zero byte in the search set; taken as a plain literal, the
    // text would end before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Names and values must each fit on one line. A key may not contain "=", since that separates it
// from the value, but a value may.
void checkWritable(std::string_view section, std::string_view key, std::string_view value)
{
    if (breaksLines(section))
        throw common::OrtivoError(QStringLiteral("Der Abschnittsname enthält einen Zeilenumbruch"));
    if (breaksLines(key) || key.find('=') != std::string_view::npos)
        throw common::OrtivoError(
            QStringLiteral("Der Schlüsselname darf weder \"=\" noch einen Zeilenumbruch enthalten"));
    if (breaksLines(value))
        throw common::OrtivoError(QStringLiteral("Der Wert enthält einen Zeilenumbruch"));
}

} // namespace

// Only double quotes hide a semicolon: in "a;b" ;c, quotes included, the result is 6, not 2. An
// unclosed quote hides every semicolon after it.
std::size_t InlineCommentStart(std::string_view value)
{
    bool quoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '"')
            quoted = !quoted;
        else if (value[i] == ';' && !quoted)
            return i;
    }
    return std::string_view::npos;
}

TFastIniFile::TFastIniFile(QString fileName, std::chrono::milliseconds retryPeriod)
    : TCustomIniFile(std::move(fileName)), retryPeriod_(retryPeriod)
{
}

TFastIniFile::~TFastIniFile()
{
    if (saveFailed_)
        return;
    try {
        SaveIfModified();
    } catch (...) {
        // Destruction cannot report; callers who must know call UpdateFile first.
    }
}

void TFastIniFile::Load()
{
    if (!FileName().isEmpty() && common::FileExists(FileName()))
        lines_.LoadFromFile(FileName(), retryPeriod_);
    else
        lines_.Clear();
    // Set last, so if the first load throws, the next access tries again. A missing file or an
    // empty name counts as loaded with no lines.
    loaded_ = true;
}

void TFastIniFile::EnsureLoaded()
{
    if (!loaded_)
        Load();
}

// Drops unsaved edits too; the next access reads the file again.
void TFastIniFile::Clear()
{
    lines_.Clear();
    loaded_ = false;
    modified_ = false;
}

std::string TFastIniFile::ReadString(std::string_view section, std::string_view key,
                                     std::string_view defaultValue)
{
    EnsureLoaded();
    const std::int32_t id = lines_.FindSection(section, false);
    const std::uint32_t line = id == TSectionItems::kNone ? TIniItems::kNoLine : lines_.FindKey(id, key, false);
    if (line == TIniItems::kNoLine)
        return std::string(defaultValue);
    std::string_view value = lines_.Value(line);
    // The comment must go before the quotes, because the quote test looks at the last character:
    // "a;b" ;note is first cut to "a;b" and then loses its quotes. Just one matching pair is
    // removed, and a lone quote stays.
    if (stripInlineComments_) {
        const std::size_t comment = InlineCommentStart(value);
        if (comment != std::string_view::npos)
            value = trimBlanks(value.substr(0, comment));
    }
    if (stripQuotes_ && value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
        && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

void TFastIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    EnsureLoaded();
    // An empty key turns the call into a command: with an empty value it erases the named section
    // or, if the section is empty too, saves the file. With a value it does nothing.
    if (key.empty()) {
        if (!value.empty())
            return;
        if (!section.empty())
            EraseSection(section);
        else
            SaveIfModified();
        return;
    }
    // Must precede the lookups below, which are told to create what is missing; a rejected text
    // thus throws before a section or key is added.
    checkWritable(section, key, value);
    const std::uint32_t line = lines_.FindKey(lines_.FindSection(section, true), key, true);
    std::string_view old = lines_.Value(line);
    std::size_t comment = std::string_view::npos;
    if (stripInlineComments_) {
        comment = InlineCommentStart(old);
        if (comment != std::string_view::npos)
            old = trimBlanks(old.substr(0, comment));
    }
    // The comparison ignores a trailing comment when comments are stripped, so writing the same
    // value again does not mark the file as modified.
    if (old == value)
        return;
    std::string stored(value);
    if (comment != std::string_view::npos) {
        // The comment keeps its column when the new value leaves room for it.
        stored.append(value.size() < comment ? comment - value.size() : 1, ' ');
        stored.append(lines_.Value(line).substr(comment));
    }
    lines_.SetValue(line, std::move(stored));
    modified_ = true;
}

void TFastIniFile::ReadSection(std::string_view section, StringList &keys)
{
    keys.clear();
    EnsureLoaded();
    const std::int32_t id = lines_.FindSection(section, false);
    if (id == TSectionItems::kNone)
        return;
    for (const std::uint32_t line : lines_.KeyLines(id))
        keys.emplace_back(lines_.Name(line));
}

void TFastIniFile::ReadSections(StringList &sections)
{
    sections.clear();
    EnsureLoaded();
    sections = lines_.SectionNames();
}

void TFastIniFile::ReadSectionValues(std::string_view section, StringList &lines)
{
    lines.clear();
    EnsureLoaded();
    StringList keys;
    ReadSection(section, keys);
    lines.reserve(keys.size());
    // Values come from ReadString, so comments and quotes are stripped here under the same
    // settings as in a single read.
    for (const std::string &key : keys)
        lines.push_back(key + '=' + ReadString(section, key, {}));
}

void TFastIniFile::EraseSection(std::string_view section)
{
    EnsureLoaded();
    const std::int32_t id = lines_.FindSection(section, false);
    if (id != TSectionItems::kNone)
        lines_.EraseSection(id);
    // Set even if the section was not found, so the next save writes the file either way;
    // DeleteKey marks a change only when it removed a line.
    modified_ = true;
}

void TFastIniFile::DeleteKey(std::string_view section, std::string_view key)
{
    EnsureLoaded();
    const std::int32_t id = lines_.FindSection(section, false);
    if (id == TSectionItems::kNone)
        return;
    const std::uint32_t line = lines_.FindKeyLinear(id, key);
    if (line == TIniItems::kNoLine)
        return;
    lines_.DeleteLine(line);
    modified_ = true;
}

void TFastIniFile::UpdateFile()
{
    SaveIfModified();
}

void TFastIniFile::SaveIfModified()
{
    if (!modified_)
        return;
    try {
        lines_.SaveToFile(FileName(), retryPeriod_);
    } catch (...) {
        // modified_ stays set after a failure, so a later UpdateFile tries again, whereas the
        // destructor sees saveFailed_ and does not.
        saveFailed_ = true;
        throw;
    }
    saveFailed_ = false;
    modified_ = false;
}

// Length decides before content, so a list with just "z" sorts before one with "a" and "b".
// Strings of equally long lists are compared byte by byte, with case mattering.
int TFastIniFile::CompareStrings(const StringList &a, const StringList &b) const
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (const int order = a[i].compare(b[i]); order != 0)
            return order < 0 ? -1 : 1;
    }
    return 0;
}

} // namespace settings
