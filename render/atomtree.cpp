/*
 * Reads the atoms of a QuickTime or MP4 file, each a size, a type and a payload, and writes them
 * back. scanTopLevel() hops from header to header without loading payloads, parseAtom() turns the
 * bytes of one atom into a tree, and Atom::bytes() turns a tree into bytes again. Sizes are
 * computed anew on writing, so a changed child needs no correction in its parents. Only the types
 * in isContainerType() are opened; the payload of others stays raw, for ByteReader and the set
 * functions to work on. Numbers are big-endian throughout.
 */
#include "render/atomtree.h"

#include <QIODevice>

#include <cstring>

namespace {

// Deeper than any movie header nests; a file that claims more is not one.
constexpr int maxDepth = 16;

// Succeeds only when the whole atom lies between pos and end. A size field of 1 means that a
// 64-bit size follows the type, making the header 16 bytes long; 0 means that the atom reaches to
// end.
bool readHeader(const QByteArray& bytes, int pos, int end, QByteArray* type, qint64* size,
                int* headerSize) {
    if (end - pos < 8)
        return false;
    ByteReader r(bytes, pos);
    quint64 s = r.u32();
    *type = r.bytes(4);
    *headerSize = 8;
    if (s == 1) {
        if (end - pos < 16)
            return false;
        s = r.u64();
        *headerSize = 16;
    } else if (s == 0) {
        s = static_cast<quint64>(end - pos);
    }
    // A size smaller than the header would give a negative payload length, and one past the end
    // would take in bytes of the next atom. The upper bound also makes the casts to int in
    // parseInto() fit.
    if (s < static_cast<quint64>(*headerSize) || s > static_cast<quint64>(end - pos))
        return false;
    *size = static_cast<qint64>(s);
    return true;
}

// Reads the atom at `pos` into `atom`; its size goes to `consumed`.
bool parseInto(const QByteArray& bytes, int pos, int end, int depth, Atom* atom, int* consumed,
               QString* error) {
    QByteArray type;
    qint64 size = 0;
    int headerSize = 0;
    if (!readHeader(bytes, pos, end, &type, &size, &headerSize)) {
        *error = QString("an atom runs past the end of its parent at byte %1").arg(pos);
        return false;
    }
    atom->type = type;
    *consumed = static_cast<int>(size);
    const int payload = pos + headerSize;
    const int stop = pos + static_cast<int>(size);
    if (!isContainerType(type)) {
        atom->data = bytes.mid(payload, stop - payload);
        return true;
    }
    // Bounds the recursion: containers at depths 0 to 15 are opened, one at depth 16 is refused.
    if (depth >= maxDepth) {
        *error = "atoms nested too deep";
        return false;
    }
    atom->container = true;
    int at = payload;
    while (at < stop) {
        // Some writers end a container with four zero bytes.
        if (stop - at < 8) {
            // One to seven zero bytes pass as an ending. They are not stored, so bytes() writes
            // the container without them.
            if (bytes.mid(at, stop - at).count('\0') == stop - at)
                break;
            *error = QString("stray bytes in '%1'").arg(QString::fromLatin1(type));
            return false;
        }
        Atom child;
        int childSize = 0;
        if (!parseInto(bytes, at, stop, depth + 1, &child, &childSize, error))
            return false;
        // A child is at least 8 bytes long, so the loop always moves on, and it was read with stop
        // as its end, so it cannot pass its parent's.
        at += childSize;
        atom->children.push_back(std::move(child));
    }
    return true;
}

} // namespace

// A type belongs here only if its payload is nothing but atoms. One such as "stsd", which has
// fields ahead of its entries, has to stay a leaf.
bool isContainerType(const QByteArray& type) {
    static const char* const types[] = {"moov", "trak", "mdia", "minf", "stbl",
                                        "dinf", "edts", "tref", "gmhd", "mvex"};
    for (const char* t : types)
        if (type == t)
            return true;
    return false;
}

// An empty result with no error text means an empty file. Unlike in parseAtom(), error must not be
// null.
std::vector<TopAtom> scanTopLevel(QIODevice& file, QString* error) {
    std::vector<TopAtom> atoms;
    const qint64 fileSize = file.size();
    qint64 pos = 0;
    // A movie has a handful of top-level atoms; thousands mean it is something else.
    while (pos < fileSize && atoms.size() < 4096) {
        if (fileSize - pos < 8 || !file.seek(pos)) {
            *error = QString("%1 stray bytes at the end of the file").arg(fileSize - pos);
            return {};
        }
        // Sixteen bytes cover the long header. Near the end of the file fewer may come back, which
        // is enough for a short header, so r.ok() is asked only when the 64-bit size was read.
        const QByteArray header = file.read(16);
        ByteReader r(header);
        TopAtom atom;
        atom.offset = pos;
        quint64 size = r.u32();
        atom.type = r.bytes(4);
        if (size == 1) {
            size = r.u64();
            atom.headerSize = 16;
            if (!r.ok()) {
                *error = "the file ends inside an atom header";
                return {};
            }
        } else if (size == 0) {
            size = static_cast<quint64>(fileSize - pos);
        }
        if (size < static_cast<quint64>(atom.headerSize) ||
            size > static_cast<quint64>(fileSize - pos)) {
            *error = QString("the atom '%1' at byte %2 runs past the end of the file")
                         .arg(QString::fromLatin1(atom.type))
                         .arg(pos);
            return {};
        }
        atom.size = static_cast<qint64>(size);
        atoms.push_back(atom);
        pos += atom.size;
    }
    // Getting here before the end means that the loop stopped at its limit of 4096 atoms.
    if (pos < fileSize) {
        *error = "too many atoms at the top level";
        return {};
    }
    return atoms;
}

std::optional<Atom> parseAtom(const QByteArray& bytes, QString* error) {
    Atom atom;
    QString reason;
    int consumed = 0;
    if (!parseInto(bytes, 0, bytes.size(), 0, &atom, &consumed, &reason) ||
        consumed != bytes.size()) {
        // No reason was given, so the atom itself was read well and the bytes hold more than that
        // one atom.
        if (reason.isEmpty())
            reason = "bytes after the atom";
        if (error)
            *error = reason;
        return std::nullopt;
    }
    return atom;
}

Atom leafAtom(const QByteArray& type, const QByteArray& data) {
    Atom atom;
    atom.type = type;
    atom.data = data;
    return atom;
}

const Atom* Atom::child(const char* t) const {
    for (const Atom& c : children)
        if (c.type == t)
            return &c;
    return nullptr;
}

Atom* Atom::child(const char* t) {
    for (Atom& c : children)
        if (c.type == t)
            return &c;
    return nullptr;
}

const Atom* Atom::find(const char* path) const {
    // The cast is harmless, since the other overload only looks and changes nothing.
    return const_cast<Atom*>(this)->find(path);
}

// The path starts below this atom: from a "trak", "mdia/minf" gives the "minf" inside its "mdia".
// Each step takes the first child of that type and does not go back to try a second. The pointer
// leads into a children vector, so adding or removing atoms there can invalidate it.
Atom* Atom::find(const char* path) {
    Atom* at = this;
    const QList<QByteArray> steps = QByteArray(path).split('/');
    for (const QByteArray& step : steps) {
        at = at->child(step.constData());
        if (!at)
            return nullptr;
    }
    return at;
}

std::vector<const Atom*> Atom::all(const char* t) const {
    std::vector<const Atom*> out;
    for (const Atom& c : children)
        if (c.type == t)
            out.push_back(&c);
    return out;
}

std::vector<Atom*> Atom::all(const char* t) {
    std::vector<Atom*> out;
    for (Atom& c : children)
        if (c.type == t)
            out.push_back(&c);
    return out;
}

QByteArray Atom::bytes() const {
    QByteArray payload;
    if (container)
        for (const Atom& c : children)
            payload += c.bytes();
    else
        payload = data;
    QByteArray out;
    const quint64 size = static_cast<quint64>(payload.size()) + 8;
    // The total no longer fits 32 bits, so the size field holds 1 and the real size follows the
    // type, counting those 8 extra bytes. The short form is used whenever it fits, so an atom read
    // with a long header can come back 8 bytes shorter.
    if (size > 0xFFFFFFFFu) {
        putU32(out, 1);
        out += type;
        putU64(out, size + 8);
    } else {
        putU32(out, static_cast<quint32>(size));
        out += type;
    }
    return out + payload;
}

// A failure sticks: every later read gives 0 or an empty array, so a caller can read several
// fields and ask ok() once at the end. Comparing with what is left avoids a sum that could
// overflow.
bool ByteReader::take(int n) {
    if (!m_ok || n < 0 || m_data.size() - m_pos < n) {
        m_ok = false;
        return false;
    }
    return true;
}

quint8 ByteReader::u8() {
    if (!take(1))
        return 0;
    return static_cast<quint8>(m_data[m_pos++]);
}

quint16 ByteReader::u16() {
    // Read in a statement of its own, because C++ does not fix which side of | is evaluated first.
    // Bytes 01 02 must give 0x0102.
    const quint16 hi = u8();
    return static_cast<quint16>(hi << 8 | u8());
}

quint32 ByteReader::u32() {
    const quint32 hi = u16();
    return hi << 16 | u16();
}

quint64 ByteReader::u64() {
    const quint64 hi = u32();
    return hi << 32 | u32();
}

QByteArray ByteReader::bytes(int n) {
    if (!take(n))
        return QByteArray();
    const QByteArray out = m_data.mid(m_pos, n);
    m_pos += n;
    return out;
}

void ByteReader::skip(int n) {
    if (take(n))
        m_pos += n;
}

// Divides instead of multiplying, so a huge count cannot overflow: with 100 bytes left and entries
// of 8, 12 fit and 13 do not. entrySize must not be 0.
bool ByteReader::fits(quint64 count, int entrySize) const {
    return m_ok && count <= static_cast<quint64>(left()) / static_cast<quint64>(entrySize);
}

void putU16(QByteArray& out, quint16 v) {
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

void putU32(QByteArray& out, quint32 v) {
    putU16(out, static_cast<quint16>(v >> 16));
    putU16(out, static_cast<quint16>(v));
}

void putU64(QByteArray& out, quint64 v) {
    putU32(out, static_cast<quint32>(v >> 32));
    putU32(out, static_cast<quint32>(v));
}

// Overwrites in place, so offset and offset + 1 must already lie inside data; setU32() needs four
// such bytes.
void setU16(QByteArray& data, int offset, quint16 v) {
    data[offset] = static_cast<char>(v >> 8);
    data[offset + 1] = static_cast<char>(v);
}

void setU32(QByteArray& data, int offset, quint32 v) {
    setU16(data, offset, static_cast<quint16>(v >> 16));
    setU16(data, offset + 2, static_cast<quint16>(v));
}
