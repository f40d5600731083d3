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
    // The size of one code unit in bytes: 2 for UTF-16, else 1.
    qsizetype unitSize() const;

private:
    Encoding m_encoding;
};

// Reads a log file's bytes, block by block, as its normal form: every line ended by exactly
// one CR LF, where CR LF, a lone CR and a lone LF each end a line and a last line without a
// line end gets one; a UTF-16 file's stray final byte is completed to a whole unit. The first
// bytes, as long as the codec's byte-order mark, are the mark. Keeps nothing of the file but
// the state of a line end or a UTF-16 unit split between two blocks, so a file of any size
// is read in constant memory.
class LogLineScanner
{
public:
    // Receives the normal form in order; what it does not override is dropped.
    class Sink
    {
    public:
        // The byte-order mark at the start of the file, as it is there.
        virtual void mark(QByteArrayView bytes) { Q_UNUSED(bytes); }
        // A piece of a line's text (a line may come in several pieces).
        virtual void text(QByteArrayView bytes) { Q_UNUSED(bytes); }
        // The end of the current line.
        virtual void lineEnd() {}

    protected:
        ~Sink() = default;
    };

    // Where the bytes fed begin: at the start of the file (its mark first), or within it,
    // at the start of a line.
    enum class Start
    {
        FileStart,
        LineStart,
    };

    explicit LogLineScanner(const LogFileCodec& codec, Sink* sink = nullptr,
                            Start start = Start::FileStart);

    // The next bytes of the file.
    void feed(QByteArrayView block);
    // The end of the file: ends an unfinished line.
    void finish();

    // The number of lines (call after finish()).
    qint64 lineCount() const { return m_lineCount; }
    // Whether the normal form differs from the bytes read, so that the file needs rewriting.
    bool changed() const { return m_changed; }
    // The size of the normal form in bytes.
    qint64 normalSize() const { return m_normalSize; }

private:
    template <typename Units> void scan(QByteArrayView block, Units units);
    void unit(char16_t c, QByteArrayView bytes);
    void endLine();

    Sink* m_sink;
    qsizetype m_unitSize;
    bool m_bigEndian;
    qsizetype m_markLeft;
    char m_oddByte = 0; // the first byte of a UTF-16 unit split between blocks
    bool m_hasOddByte = false;
    bool m_pendingCr = false; // a CR was the last unit: a LF may follow
    bool m_lineOpen = false;  // text after the last line end
    bool m_changed = false;
    qint64 m_lineCount = 0;
    qint64 m_normalSize = 0;
};
