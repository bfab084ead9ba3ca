#pragma once

#include "sandbox.h"
#include "settings/fastinifile.h"

#include <gtest/gtest.h>

#include <QFile>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <utime.h>

// One INI file in a fresh folder, written and read back as raw bytes.
class IniFixture : public ::testing::Test {
protected:
    static constexpr std::chrono::milliseconds kShortRetry {200};

    void writeFile(const std::string &bytes) const
    {
        std::ofstream(path().toStdString(), std::ios::binary | std::ios::trunc) << bytes;
    }

    std::string readFile() const
    {
        std::ifstream in(path().toStdString(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::unique_ptr<settings::TFastIniFile> open() const
    {
        return std::make_unique<settings::TFastIniFile>(path(), kShortRetry);
    }

    // Sets the modification time far into the past, so a rewrite shows.
    void ageFile() const
    {
        utimbuf times {1000000000, 1000000000};
        ::utime(QFile::encodeName(path()).constData(), &times);
    }

    time_t modificationTime() const
    {
        struct stat info {};
        ::stat(QFile::encodeName(path()).constData(), &info);
        return info.st_mtime;
    }

    QString path() const { return dir_.file(QStringLiteral("test.ini")); }
    QString folder() const { return dir_.path(); }

private:
    SandboxDir dir_;
};
