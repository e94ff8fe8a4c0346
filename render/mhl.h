#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// The two documents of an ASC MHL (v2.0) history: a manifest ("hashlist") per generation and
// the chain that names every manifest with its C4 ID.

// One file in a manifest.
struct MhlHash {
    QString path;    // relative to the folder the history belongs to, "/" between parts
    qint64 size = 0; // -1 when a manifest read back does not give it
    QDateTime modified;
    QString xxh64;               // 16 lower-case hex digits
    QString action = "original"; // "original", "verified" or "failed"
    QDateTime hashDate;
};

struct MhlManifest {
    QDateTime created;
    QString hostname;
    QString tool;
    QString toolVersion;
    QString process = "in-place"; // the files were sealed where they lie
    std::vector<MhlHash> hashes;
};

struct MhlChainEntry {
    int sequence = 0;
    QString path; // the manifest's file name inside the "ascmhl" folder
    QString c4;
};

QByteArray mhlManifestXml(const MhlManifest& manifest);
QByteArray mhlChainXml(const std::vector<MhlChainEntry>& chain);

// Read back; empty with `error` set when the text is not such a document. Hash formats other
// than xxh64 are skipped: this program neither writes nor checks them.
std::optional<MhlManifest> parseMhlManifest(const QByteArray& xml, QString* error = nullptr);
std::optional<std::vector<MhlChainEntry>> parseMhlChain(const QByteArray& xml,
                                                        QString* error = nullptr);

// Whether an XML 1.0 document can hold `text` as it is: no control characters (tab and line
// breaks included, which readers fold or normalise), no U+FFFE/U+FFFF, no lone surrogates.
// A name that fails is left out of a manifest rather than written altered.
bool mhlCanHold(const QString& text);

// `text` with each control character spelt as \xNN, for messages.
QString mhlShownName(const QString& text);

// xs:dateTime with the local offset, as the schema's date attributes take it.
QString mhlDateTime(const QDateTime& when);
