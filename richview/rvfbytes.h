#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

// Little building blocks of the topic file format: unsigned LEB128 numbers,
// length-prefixed UTF-8 texts and IEEE doubles, written into a QByteArray and
// read back from a bounded view. The reader never reads past its end: every
// read either succeeds or sets the reader to failed and returns a neutral value.
namespace richview::rvf {

class ByteWriter {
public:
    void u8(std::uint8_t value) { data_.append(char(value)); }
    void u32(std::uint32_t value);
    void varint(std::uint64_t value);
    void f64(double value);
    void text(const QString &value);
    void bytes(QByteArrayView value);
    // Appends the bytes as they are, without a length.
    void raw(QByteArrayView value) { data_.append(value); }
    // Appends a length-prefixed block written by the given writer.
    void block(const ByteWriter &inner);
    const QByteArray &data() const { return data_; }
    void reserve(qsizetype size) { data_.reserve(size); }

private:
    QByteArray data_;
};

class ByteReader {
public:
    explicit ByteReader(QByteArrayView data) : data_(data) {}

    bool failed() const { return failed_; }
    bool atEnd() const { return pos_ >= data_.size(); }
    qsizetype remaining() const { return data_.size() - pos_; }
    qsizetype position() const { return pos_; }

    std::uint8_t u8();
    std::uint32_t u32();
    std::uint64_t varint();
    // A varint that must not exceed the limit (counts, indexes, sizes).
    std::uint64_t bounded(std::uint64_t limit);
    double f64();
    QString text();
    QByteArrayView bytes(qsizetype size);
    // A length-prefixed block as its own reader; the outer reader moves past it.
    ByteReader block();
    void fail() { failed_ = true; pos_ = data_.size(); }

private:
    QByteArrayView data_;
    qsizetype pos_ = 0;
    bool failed_ = false;
};

} // namespace richview::rvf
