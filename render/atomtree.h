#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

class QIODevice;

// QuickTime atoms (ISO base media "boxes"): a size, a four-character type and a payload,
// some holding further atoms. Every length is checked against what is left, so a damaged
// or hostile file gives an error, never a read past its end.

// An atom at the top level of a file, located but not read.
struct TopAtom {
    QByteArray type;
    qint64 offset = 0;  // of its header
    qint64 size = 0;    // header included
    int headerSize = 8; // 16 with a 64-bit size
    qint64 payloadOffset() const { return offset + headerSize; }
    qint64 end() const { return offset + size; }
};

// The top-level atoms of a file in order. Empty with `error` set when the file is not a
// movie or an atom runs past its end (a size of 0 means "to the end of the file").
std::vector<TopAtom> scanTopLevel(QIODevice& file, QString* error);

// An atom held in memory, as the movie header's atoms are.
struct Atom {
    QByteArray type;
    QByteArray data;            // a leaf's payload
    std::vector<Atom> children; // a container's atoms
    bool container = false;

    const Atom* child(const char* type) const;
    Atom* child(const char* type);
    // The first atom down a path of types: "mdia/minf/stbl".
    const Atom* find(const char* path) const;
    Atom* find(const char* path);
    std::vector<const Atom*> all(const char* type) const;
    std::vector<Atom*> all(const char* type);

    // The whole atom, header included; the header is 16 bytes only when 8 cannot hold it.
    QByteArray bytes() const;
};

// The atoms that hold only atoms, as far as a movie header's reader and rewriter go into
// them. Sample descriptions and user data stay leaves: their payloads are read field by
// field.
bool isContainerType(const QByteArray& type);

// Reads one atom and, for containers, its atoms. `bytes` must hold exactly that atom.
std::optional<Atom> parseAtom(const QByteArray& bytes, QString* error);

// A leaf atom with `data` as its payload.
Atom leafAtom(const QByteArray& type, const QByteArray& data);

// Big-endian reading with a bounds check on every field: past the end, every read gives
// 0 and `ok` turns false for good.
class ByteReader {
public:
    explicit ByteReader(const QByteArray& data, int offset = 0) : m_data(data), m_pos(offset) {}
    quint8 u8();
    quint16 u16();
    quint32 u32();
    quint64 u64();
    QByteArray bytes(int n);
    void skip(int n);
    bool ok() const { return m_ok; }
    int pos() const { return m_pos; }
    int left() const { return m_ok ? m_data.size() - m_pos : 0; }
    // Whether `count` entries of `entrySize` bytes fit in what is left.
    bool fits(quint64 count, int entrySize) const;

private:
    bool take(int n);
    const QByteArray& m_data;
    int m_pos = 0;
    bool m_ok = true;
};

void putU16(QByteArray& out, quint16 v);
void putU32(QByteArray& out, quint32 v);
void putU64(QByteArray& out, quint64 v);
void setU16(QByteArray& data, int offset, quint16 v);
void setU32(QByteArray& data, int offset, quint32 v);
