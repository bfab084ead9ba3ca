#pragma once

#include "common/core/errors.h"

#include <QString>

namespace ads {

// Error codes of the table engine. 5005 keeps its meaning from the client
// engine interface ("buffer too small, here is the length you need").
enum AdsErrorCode : int {
    AE_SUCCESS = 0,
    AE_INSUFFICIENT_BUFFER = 5005,
    AE_INVALID_ARGUMENT = 5012,
    AE_NOT_CONNECTED = 5036,
    AE_FOLDER_NOT_FOUND = 5018,
    AE_FILE_NOT_FOUND = 5004,
    AE_OPEN_FAILED = 7008,
    AE_TABLE_LOCKED = 7041,
    AE_CORRUPT_HEADER = 7016,
    AE_CORRUPT_RECORD = 7017,
    AE_CORRUPT_MEMO = 7018,
    AE_INVALID_FIELD_LIST = 5062,
    AE_FIELD_NOT_FOUND = 5066,
    AE_INVALID_VALUE = 5076,
    AE_WRONG_STATE = 5026,
    AE_WRITE_FAILED = 7009,
    AE_TABLE_DAMAGED = 7019,
    AE_NO_CURRENT_RECORD = 5022,
    AE_DUPLICATE_KEY = 7057,
    AE_TAG_NOT_FOUND = 5132,
    AE_INVALID_INDEX = 7020,
    AE_INVALID_HANDLE = 5118,
};

// A failure of the table engine: a numeric code and a German text of at most
// 600 characters that names the table and says what went wrong; where a
// system call failed, also its errno value.
class EADSDatabaseError : public common::OrtivoError {
public:
    static constexpr int kMaxTextLength = 600;

    EADSDatabaseError(int code, const QString &text, int systemError = 0)
        : common::OrtivoError(text.left(kMaxTextLength), systemError), code_(code) {}
    int code() const noexcept { return code_; }

private:
    int code_;
};

} // namespace ads
