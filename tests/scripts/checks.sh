# Shared by the tests of this folder: each check names what it found.
set -u

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# expect_contains <what> <text> <part>: the text holds the part.
expect_contains() {
    case "$2" in
        *"$3"*) ;;
        *) fail "$1: \"$3\" missing from:"$'\n'"$2" ;;
    esac
}

# expect_lacks <what> <text> <part>: the text does not hold the part.
expect_lacks() {
    case "$2" in
        *"$3"*) fail "$1: \"$3\" found in:"$'\n'"$2" ;;
    esac
}

# stand_in_build <build folder> <work folder>: a fresh <work folder>/build
# whose player and data are those of the real build, so a run of scripts/play
# there writes its pictures and log into the work folder.
stand_in_build() {
    rm -rf "$2"
    mkdir -p "$2/build"
    local part
    for part in Classes GameData SampleData; do
        ln -s "$1/$part" "$2/build/$part"
    done
}

# png_summary <file.png>: "<width>x<height> <distinct colours>" of an 8-bit
# RGB or RGBA picture, decoded here so a flat picture shows as 1 colour.
png_summary() {
    python3 - "$1" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
pos, idat, header = 8, b"", None
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if kind == b"IHDR":
        header = struct.unpack(">IIBBBBB", body)
    elif kind == b"IDAT":
        idat += body
    pos += 12 + length
width, height, depth, colour, _, _, interlace = header
assert depth == 8 and colour in (2, 6) and interlace == 0, "not 8-bit RGB(A)"
step = 3 if colour == 2 else 4
raw, stride = zlib.decompress(idat), width * step
rows, previous, at = [], bytearray(stride), 0
for _ in range(height):
    kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
    at += 1 + stride
    for i in range(stride):
        a = line[i - step] if i >= step else 0
        b = previous[i]
        c = previous[i - step] if i >= step else 0
        if kind == 1: line[i] = (line[i] + a) & 255
        elif kind == 2: line[i] = (line[i] + b) & 255
        elif kind == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(bytes(line))
    previous = line
colours = {row[i:i + 3] for row in rows for i in range(0, stride, step)}
print("%dx%d %d" % (width, height, len(colours)))
PY
}
