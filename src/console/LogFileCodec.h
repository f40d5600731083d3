#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

// The byte form of log.txt: its encoding and optional byte-order mark, and its lines,
// each ended by CR LF in that encoding. Works on the encoded bytes so that a line is
// written back exactly as it was read.
class LogFileCodec
{
public:
    enum class Encoding
    {
        System,     // the locale's character set, no mark
        Utf8Bom,    // UTF-8 after EF BB BF
        Utf16LeBom, // UTF-16 little-endian after FF FE
        Utf16BeBom, // UTF-16 big-endian after FE FF
    };

    // The result of normalise(): the bytes with every line ended by CR LF, and the line count.
    struct Normalised
    {
        QByteArray bytes;
        qint64 lineCount = 0;
        bool changed = false; // false when the bytes were already in normal form
    };

    explicit LogFileCodec(Encoding encoding = Encoding::System);

    // The encoding that a file beginning with `head` is written in, from its byte-order mark.
    static Encoding detect(QByteArrayView head);

    // The encoding in use.
    Encoding encoding() const { return m_encoding; }
    // The byte-order mark that begins the file (empty for the system character set).
    QByteArray byteOrderMark() const;
    // `line` encoded and followed by CR LF; the caller keeps line breaks out of it.
    QByteArray encodeLine(QStringView line) const;
    // The text of one line's bytes (without its line end).
    QString decodeLine(QByteArrayView bytes) const;
    // `file` (which begins with byteOrderMark()) with every line ended by exactly one
    // CR LF: CR LF, a lone CR and a lone LF each end a line, and a last line without a
    // line end gets one. A UTF-16 file's stray final byte is completed to a whole unit.
    Normalised normalise(const QByteArray& file) const;
    // The decoded lines of bytes in normal form (byte-order mark included).
    QStringList splitLines(QByteArrayView file) const;

private:
    qsizetype unitSize() const;

    Encoding m_encoding;
};
