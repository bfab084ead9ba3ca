#pragma once

#include <QString>

#include <cstdint>

namespace ads {

enum AdsServerType : unsigned {
    ADS_LOCAL_SERVER = 1,
    ADS_REMOTE_SERVER = 2,
    ADS_AIS_SERVER = 4,
};

// The engine settings of a program: date format for text values, decimals,
// whether deleted records are visited, server types and cache sizes. The values
// take effect process-wide as soon as they are set.
class TAdsSettings {
public:
    void SetDateFormat(const QString &format);
    QString DateFormat() const;
    void SetNumDecimals(int decimals);
    int NumDecimals() const;
    void SetShowDeleted(bool show);
    bool ShowDeleted() const;
    void SetAdsServerTypes(unsigned types) { serverTypes_ = types; }
    unsigned AdsServerTypes() const { return serverTypes_; }
    void SetNumCachedTables(int count) { cachedTables_ = count; }
    void SetNumCachedCursors(int count) { cachedCursors_ = count; }

private:
    unsigned serverTypes_ = ADS_LOCAL_SERVER | ADS_REMOTE_SERVER;
    int cachedTables_ = 0;
    int cachedCursors_ = 25;
};

// A connection to a database folder. Every server type is served from the
// file system, so connecting checks that the folder is there.
class TAdsConnection {
public:
    void SetConnectPath(const QString &path);
    const QString &ConnectPath() const { return path_; }
    void SetAdsServerTypes(unsigned types) { serverTypes_ = types; }
    unsigned AdsServerTypes() const { return serverTypes_; }
    // Connecting to a folder that does not exist raises EADSDatabaseError.
    void SetIsConnected(bool connected);
    bool IsConnected() const { return connected_; }
    void Connect() { SetIsConnected(true); }
    void Disconnect() { SetIsConnected(false); }

private:
    QString path_;
    unsigned serverTypes_ = ADS_LOCAL_SERVER | ADS_REMOTE_SERVER;
    bool connected_ = false;
};

} // namespace ads
