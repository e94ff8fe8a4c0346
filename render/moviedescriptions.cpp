/*
 * Rewrites parts of "stsd" and "hdlr" payloads held in memory. The three sample description
 * setters go through one walker, which hands each entry to a callback as a copy, corrects its size
 * and joins the payload again; the callback decides whether the entry needs a change. The handler
 * name is replaced directly, without that walk. Values that are already right are left alone, so
 * setting them again reports no change.
 */
#include "render/moviedescriptions.h"

#include "render/atomtree.h"

#include <functional>
#include <vector>

namespace {

// Offsets within a sample description entry, its 8-byte header included.
constexpr int entryFields = 16;              // after reserved bytes and data reference index
// The 70 bytes are 16 of version to quality, 4 of width and height, 14 of resolutions to frame
// count, 32 of compressor name, 2 of depth and 2 of colour table, so the atoms start at 86.
constexpr int videoAtoms = entryFields + 70; // a picture description's atoms start here

// Calls `change` on each entry of an stsd payload and puts the payload back together with
// the entries' new sizes. False when the payload cannot be read.
bool eachEntry(QByteArray& stsd, const std::function<bool(QByteArray&)>& change, bool* changed) {
    ByteReader r(stsd, 4);
    const quint32 count = r.u32();
    if (!r.ok())
        return false;
    // Version, flags and entry count are copied as they are, since entries are changed but not
    // added or removed.
    QByteArray out = stsd.left(8);
    for (quint32 i = 0; i < count; ++i) {
        const int start = r.pos();
        const quint32 size = r.u32();
        if (!r.ok() || size < entryFields || size > static_cast<quint32>(stsd.size() - start))
            return false;
        QByteArray entry = stsd.mid(start, static_cast<int>(size));
        // The entry is appended below whatever `change` returns, so a callback that returns false
        // must not have touched it: its size field would not be updated.
        if (change(entry)) {
            setU32(entry, 0, static_cast<quint32>(entry.size()));
            *changed = true;
        }
        out += entry;
        // Steps by the old size, because the reader walks the old payload.
        r.skip(static_cast<int>(size) - 4);
    }
    out += stsd.mid(r.pos());
    // Assigned last: the reader works on `stsd` until here, and a bad entry further up leaves the
    // payload as it was.
    stsd = out;
    return true;
}

} // namespace

// Doesn't look at the format, so the payload has to be that of a picture track: in another kind of
// entry, byte 86 is not where the atoms start.
bool setFieldInfo(QByteArray& stsd, int count, int detail) {
    bool changed = false;
    bool readable = true;
    // The atom's two payload bytes: count 2 and detail 6 give 2,6.
    const QByteArray fiel = QByteArray(1, static_cast<char>(count)) + static_cast<char>(detail);
    const bool ok = eachEntry(
        stsd,
        [&](QByteArray& entry) {
            if (entry.size() < videoAtoms) {
                readable = false;
                return false;
            }
            // The atoms after the fixed fields; a few zero bytes may end the list.
            QByteArray atoms;
            bool found = false;
            int pos = videoAtoms;
            while (entry.size() - pos >= 8) {
                ByteReader r(entry, pos);
                const quint32 size = r.u32();
                const QByteArray type = r.bytes(4);
                if (size < 8 || size > static_cast<quint32>(entry.size() - pos)) {
                    readable = false;
                    return false;
                }
                QByteArray atom = entry.mid(pos, static_cast<int>(size));
                if (type == "fiel") {
                    // The wanted values are already there. `atoms` is a local list, so leaving now
                    // keeps the entry unchanged.
                    if (atom.mid(8) == fiel)
                        return false;
                    atom = leafAtom("fiel", fiel).bytes();
                    found = true;
                }
                atoms += atom;
                pos += static_cast<int>(size);
            }
            // Fewer than 8 bytes are left here, too few for an atom. Unless they are all zero, the
            // atoms were not understood and the entry is left alone.
            const QByteArray trailer = entry.mid(pos);
            if (trailer.count('\0') != trailer.size()) {
                readable = false;
                return false;
            }
            if (!found)
                atoms += leafAtom("fiel", fiel).bytes();
            // The zeros go back to the end; placed before a new "fiel", they would be read as the
            // start of an atom's header.
            entry = entry.left(videoAtoms) + atoms + trailer;
            return true;
        },
        &changed);
    return ok && readable && changed;
}

bool setTimecodeWraps24Hours(QByteArray& stsd) {
    bool changed = false;
    eachEntry(
        stsd,
        [](QByteArray& entry) {
            // The entry must reach past the reserved bytes and the flags, 24 bytes in all.
            if (entry.mid(4, 4) != "tmcd" || entry.size() < entryFields + 8)
                return false;
            const int at = entryFields + 4;
            const quint32 flags = ByteReader(entry, at).u32();
            if (flags & 2)
                return false;
            // Adds the bit to the others: drop frame alone, 1, becomes 3.
            setU32(entry, at, flags | 2);
            return true;
        },
        &changed);
    return changed;
}

bool setPcmSampleSize(QByteArray& stsd) {
    bool changed = false;
    eachEntry(
        stsd,
        [](QByteArray& entry) {
            const QByteArray format = entry.mid(4, 4);
            int bits = 0;
            if (format == "in24")
                bits = 24;
            else if (format == "in32" || format == "fl32")
                bits = 32;
            else if (format == "fl64")
                bits = 64;
            // 36 bytes are the whole of a version 0 sound description. Formats not listed above
            // keep bits at 0 and are left alone.
            if (!bits || entry.size() < entryFields + 20)
                return false;
            // Version 2 keeps its bits elsewhere and its 16 here by definition.
            const int version = ByteReader(entry, entryFields).u16();
            if (version > 1)
                return false;
            bool did = false;
            const int sampleSize = entryFields + 10;
            if (ByteReader(entry, sampleSize).u16() != bits) {
                setU16(entry, sampleSize, static_cast<quint16>(bits));
                did = true;
            }
            const int bytesPerSample = entryFields + 32;
            // Version 1 adds four 32-bit fields from byte 36, and the last of them, at 48, is the
            // bytes per sample: 3 for "in24", 8 for "fl64". Each field is written only if it
            // differs, so `did` tells a real change.
            if (version == 1 && entry.size() >= bytesPerSample + 4 &&
                ByteReader(entry, bytesPerSample).u32() != static_cast<quint32>(bits / 8)) {
                setU32(entry, bytesPerSample, static_cast<quint32>(bits / 8));
                did = true;
            }
            return did;
        },
        &changed);
    return changed;
}

bool setHandlerName(QByteArray& hdlr, const QString& name) {
    // Four bytes of version and flags, two types of four and twelve more come before the name.
    constexpr int nameAt = 24;
    if (hdlr.size() < nameAt)
        return false;
    const bool quickTime = ByteReader(hdlr, 4).u32() != 0;
    // Cut to what a one-byte count can state; the limit is in UTF-8 bytes, not characters.
    const QByteArray text = name.toUtf8().left(255);
    // "Abc" is stored as 3,"Abc" in a QuickTime file and as "Abc",0 in an ISO one.
    const QByteArray stored =
        quickTime ? QByteArray(1, static_cast<char>(text.size())) + text : text + '\0';
    if (hdlr.mid(nameAt) == stored)
        return false;
    // Everything from the name on is replaced, including any bytes that followed the old one.
    hdlr = hdlr.left(nameAt) + stored;
    return true;
}
