#pragma once

#include "settings/custominifile.h"
#include "settings/filestreamex.h"
#include "settings/iniitems.h"

namespace settings {

// The INI file kept in memory as its list of lines, parsed line by line on
// first use. Comments, blank lines and the order of lines survive a rewrite.
// The file is read on first use and written back only when something changed:
// by UpdateFile, at the latest on destruction.
class TFastIniFile : public TCustomIniFile {
public:
    explicit TFastIniFile(QString fileName,
                          std::chrono::milliseconds retryPeriod = TFileStreamEx::kRetryPeriod);
    // Saves if modified, unless a save already failed (UpdateFile reported it
    // after its whole retry period; a second period would only block the
    // caller again). A failure here is swallowed.
    ~TFastIniFile() override;

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) override;
    // Raises OrtivoError for a key holding "=" and for names or values holding
    // a line break or a zero byte: the file could not give them back.
    void WriteString(std::string_view section, std::string_view key, std::string_view value) override;
    void ReadSection(std::string_view section, StringList &keys) override;
    void ReadSections(StringList &sections) override;
    void ReadSectionValues(std::string_view section, StringList &lines) override;
    void EraseSection(std::string_view section) override;
    void DeleteKey(std::string_view section, std::string_view key) override;
    void UpdateFile() override;

    // Drops all lines: the next access reads the file again.
    virtual void Clear();
    // The longer list is the greater; with equal lengths the first differing
    // pair decides, letter case counting. Negative, 0 or positive.
    virtual int CompareStrings(const StringList &a, const StringList &b) const;
    virtual void SaveIfModified();
    // Reads the file (a missing one counts as empty).
    virtual void Load();

    bool StripInlineComments() const { return stripInlineComments_; }
    void SetStripInlineComments(bool on) { stripInlineComments_ = on; }
    bool StripQuotes() const { return stripQuotes_; }
    void SetStripQuotes(bool on) { stripQuotes_ = on; }
    bool Loaded() const { return loaded_; }
    bool Modified() const { return modified_; }
    TIniItems &Lines() { return lines_; }

private:
    void EnsureLoaded();

    TIniItems lines_;
    std::chrono::milliseconds retryPeriod_;
    bool stripInlineComments_ = true;
    bool loaded_ = false;
    bool modified_ = false;
    bool saveFailed_ = false;
    bool stripQuotes_ = false;
};

// Position of the first ';' outside double quotes, or npos.
std::size_t InlineCommentStart(std::string_view value);

} // namespace settings
