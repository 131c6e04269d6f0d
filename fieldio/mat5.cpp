// MAT version 5 files (Matlab 5 to 7, Octave's -v6 and -v7, SciPy's
// savemat), compressed or not, through libmatio: the first two-dimensional
// real numeric variable, or the one named, its values kept as stored and
// converted to float; row 0 is the matrix's first row.
//
// libmatio reserves whatever a file's elements claim, so before it sees a
// file every element is walked here, compressed ones through zlib, and
// each claim is held against the bytes that contain it: a name, a list of
// dimensions, the cells of a cell array and the fields of a structure must
// all fit in the element that holds them.
#include <dlfcn.h>
#include <matio.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fieldio/fieldio.h"
#include "fieldio/formats.h"
#include "fieldio/report.h"

namespace zeb {

namespace {

constexpr std::uint32_t mi_int8 = 1, mi_int32 = 5, mi_uint32 = 6, mi_matrix = 14, mi_compressed = 15;
constexpr int most_depth = 16;  // cells within cells

// Where an element's bytes come from: the file itself, or the inflated
// stream of a compressed element. read() takes exactly n bytes or fails;
// skip() passes n bytes over.
struct byte_source {
    FILE* file = nullptr;
    z_stream* inflater = nullptr;
    std::uint64_t compressed_left = 0;  // of the compressed element, still in the file
    unsigned char input[1 << 14];
    bool big_endian = false;
    bool odd_class = false;  // a matrix of a class libmatio misreads was passed over

    bool read(void* out, std::size_t n) {
        if (inflater == nullptr) return std::fread(out, 1, n, file) == n;
        inflater->next_out = static_cast<Bytef*>(out);
        inflater->avail_out = static_cast<uInt>(n);
        while (inflater->avail_out > 0) {
            if (inflater->avail_in == 0 && compressed_left > 0) {
                const std::size_t want =
                    static_cast<std::size_t>(std::min<std::uint64_t>(compressed_left, sizeof input));
                const std::size_t got = std::fread(input, 1, want, file);
                if (got == 0) return false;
                compressed_left -= got;
                inflater->next_in = input;
                inflater->avail_in = static_cast<uInt>(got);
            }
            const int status = ::inflate(inflater, Z_NO_FLUSH);
            if (status == Z_STREAM_END) return inflater->avail_out == 0;
            if (status != Z_OK) return false;
        }
        return true;
    }
    bool skip(std::uint64_t n) {
        if (inflater == nullptr)
            return n <= static_cast<std::uint64_t>(LONG_MAX) && std::fseek(file, static_cast<long>(n), SEEK_CUR) == 0;
        unsigned char scratch[4096];
        for (; n > 0;) {
            const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof scratch));
            if (!read(scratch, step)) return false;
            n -= step;
        }
        return true;
    }
    std::uint32_t u32(const unsigned char* p) const {
        return big_endian ? static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]
                          : static_cast<std::uint32_t>(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
    }
};

struct element {
    std::uint32_t type, bytes;
    bool small;  // data in the tag's second word
    unsigned char small_data[4];
};

bool read_tag(byte_source& in, element& e) {
    unsigned char tag[8];
    if (!in.read(tag, 8)) return false;
    const std::uint32_t first = in.u32(tag);
    e.small = (first >> 16) != 0;
    if (e.small) {
        e.type = first & 0xffff;
        e.bytes = first >> 16;
        std::memcpy(e.small_data, tag + 4, 4);
        return e.bytes <= 4;
    }
    e.type = first;
    e.bytes = in.u32(tag + 4);
    return true;
}

std::uint64_t padded(std::uint64_t bytes) { return (bytes + 7) / 8 * 8; }

// One subelement of a matrix, its data read (when `out` is given) or
// passed over; the bytes it takes from `left`, padding included.
bool sub_element(byte_source& in, std::uint64_t& left, element& e, std::vector<unsigned char>* out) {
    if (left < 8 || !read_tag(in, e)) return false;
    left -= 8;
    if (e.small) {
        if (out != nullptr) out->assign(e.small_data, e.small_data + e.bytes);
        return true;
    }
    if (padded(e.bytes) > left) return false;
    left -= padded(e.bytes);
    if (out != nullptr) {
        out->resize(e.bytes);
        return in.read(out->data(), e.bytes) && in.skip(padded(e.bytes) - e.bytes);
    }
    return in.skip(padded(e.bytes));
}

bool check_matrix(byte_source& in, std::uint64_t bytes, int depth);

// The bytes of one value of a data element's type (1 for types the walk
// does not know).
std::uint64_t stored_bytes(std::uint32_t type) {
    switch (type) {
        case 3:
        case 4:
        case 17:
            return 2;  // miINT16, miUINT16, miUTF16
        case 5:
        case 6:
        case 7:
        case 18:
            return 4;  // miINT32, miUINT32, miSINGLE, miUTF32
        case 9:
        case 12:
        case 13:
            return 8;  // miDOUBLE, miINT64, miUINT64
        default:
            return 1;  // miINT8, miUINT8, miUTF8
    }
}

bool readable_class(int matrix_class) {
    return matrix_class == MAT_C_CELL || matrix_class == MAT_C_STRUCT || matrix_class == MAT_C_CHAR ||
           matrix_class == MAT_C_SPARSE || (matrix_class >= MAT_C_DOUBLE && matrix_class <= MAT_C_UINT64);
}

// The elements of a cell array or a structure's fields: `count` matrices
// within `left` bytes, each at least a tag.
bool check_matrices(byte_source& in, std::uint64_t& left, std::uint64_t count, int depth) {
    if (count > left / 8) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        element e{};
        if (left < 8 || !read_tag(in, e) || e.small || e.type != mi_matrix || padded(e.bytes) > left - 8) return false;
        left -= 8 + padded(e.bytes);
        if (!check_matrix(in, e.bytes, depth + 1) || !in.skip(padded(e.bytes) - e.bytes)) return false;
    }
    return true;
}

// A miMATRIX element's contents, `bytes` long (an empty one holds nothing).
bool check_matrix(byte_source& in, std::uint64_t bytes, int depth) {
    if (bytes == 0) return true;
    if (depth > most_depth) return false;
    std::uint64_t left = bytes;
    element flags{}, dims{}, name{};
    std::vector<unsigned char> flag_bytes, dim_bytes;
    if (!sub_element(in, left, flags, &flag_bytes) || flags.type != mi_uint32 || flag_bytes.size() != 8) return false;
    if (!sub_element(in, left, dims, &dim_bytes) || dims.type != mi_int32 || dim_bytes.size() < 8 ||
        dim_bytes.size() % 4 != 0)
        return false;
    if (!sub_element(in, left, name, nullptr) || name.type != mi_int8) return false;
    std::uint64_t count = 1;
    for (std::size_t d = 0; d < dim_bytes.size(); d += 4) {
        const std::uint64_t extent = in.u32(&dim_bytes[d]);
        if (extent > INT32_MAX) return false;
        count =
            extent == 0 ? 0 : (count > (std::uint64_t{1} << 40) / extent ? (std::uint64_t{1} << 40) : count * extent);
    }
    const int matrix_class = flag_bytes[in.big_endian ? 3 : 0];
    // Objects, function handles, opaque (MCOS) objects and unknown
    // classes: libmatio reads their contents at the wrong offsets (taking
    // lengths of gigabytes from the bytes it finds there), so the variable
    // that holds one is left out of what libmatio sees.
    if (!readable_class(matrix_class)) {
        in.odd_class = true;
        return in.skip(left);
    }
    if (matrix_class == MAT_C_CELL) return check_matrices(in, left, count, depth) && in.skip(left);
    if (matrix_class == MAT_C_STRUCT) {
        element length{}, names{};
        std::vector<unsigned char> length_bytes;
        if (!sub_element(in, left, length, &length_bytes) || length_bytes.size() != 4) return false;
        const std::uint32_t name_length = in.u32(length_bytes.data());
        if (!sub_element(in, left, names, nullptr) || name_length == 0) return false;
        const std::uint64_t fields = names.bytes / name_length;
        if (fields != 0 && count > (left / 8) / fields) return false;
        return check_matrices(in, left, count * fields, depth) && in.skip(left);
    }
    // Numeric, character, logical and sparse arrays: their parts, each
    // within the element. Values may be stored in a narrower type than the
    // class (doubles as bytes), but the first part must hold every element
    // the dimensions claim in the type it is stored in: a 10 x 10 double of
    // 13 values read the rest as zeros or as the next variable's bytes.
    bool first = true;
    while (left > 0) {
        element part{};
        if (!sub_element(in, left, part, nullptr)) return false;
        if (first && matrix_class != MAT_C_SPARSE && count > part.bytes / stored_bytes(part.type)) return false;
        first = false;
    }
    return !(first && count > 0 && matrix_class != MAT_C_SPARSE);
}

// The top-level elements libmatio may read, as byte ranges of the file,
// and how many were left out for holding a class it misreads.
struct mat_layout {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> kept;  // from, to
    std::size_t left_out = 0;
};

// Walks every element after the 128-byte header.
bool check_structure(FILE* file, bool big_endian, mat_layout& layout) {
    byte_source in;
    in.file = file;
    in.big_endian = big_endian;
    for (;;) {
        if (bytes_left(file) == 0) return true;  // the end
        const long start = std::ftell(file);
        element e{};
        if (start < 0 || !read_tag(in, e) || e.small) return false;
        const std::uint64_t left = bytes_left(file);
        if (e.bytes > left) return false;
        bool odd = false;
        // A variable has at least its flags, dimensions and name: libmatio
        // reads those of an empty element from the next one's bytes.
        if (e.type == mi_matrix) {
            in.odd_class = false;
            if (e.bytes == 0 || !check_matrix(in, e.bytes, 0) ||
                !in.skip(std::min<std::uint64_t>(padded(e.bytes), left) - e.bytes))
                return false;
            odd = in.odd_class;
        } else if (e.type == mi_compressed) {
            z_stream stream{};
            if (inflateInit(&stream) != Z_OK) return false;
            byte_source inflated;
            inflated.file = file;
            inflated.inflater = &stream;
            inflated.compressed_left = e.bytes;
            inflated.big_endian = big_endian;
            element inner{};
            // A deflate stream expands at most 1032 times.
            const bool ok = read_tag(inflated, inner) && !inner.small && inner.type == mi_matrix && inner.bytes != 0 &&
                            inner.bytes / 1032 <= e.bytes && check_matrix(inflated, inner.bytes, 0);
            inflateEnd(&stream);
            if (!ok) return false;
            if (!in.skip(inflated.compressed_left)) return false;
            odd = inflated.odd_class;
        } else {
            // Only matrices stand at the top level; libmatio would read
            // anything else its own way, where this walk cannot follow.
            return false;
        }
        const long end = std::ftell(file);
        if (end < 0) return false;
        if (odd)
            ++layout.left_out;
        else
            layout.kept.emplace_back(static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(end));
    }
}

// libmatio brings HDF5 and its own chain of libraries (about 30, several
// milliseconds and megabytes at every start), so it is loaded only when a
// MAT version 5 file is read.
struct matio_api {
    decltype(&Mat_Open) open = nullptr;
    decltype(&Mat_Close) close = nullptr;
    decltype(&Mat_VarReadNextInfo) next_info = nullptr;
    decltype(&Mat_VarReadData) read_data = nullptr;
    decltype(&Mat_VarFree) free = nullptr;
    decltype(&Mat_LogInitFunc) log_init = nullptr;
};

template <typename F>
bool find(void* library, const char* symbol, F& out) {
    out = reinterpret_cast<F>(dlsym(library, symbol));
    return out != nullptr;
}

const matio_api* matio() {
    static const matio_api* loaded = []() -> const matio_api* {
        static matio_api api;
        void* library = dlopen(ZEB_MATIO_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return nullptr;
        const bool all = find(library, "Mat_Open", api.open) && find(library, "Mat_Close", api.close) &&
                         find(library, "Mat_VarReadNextInfo", api.next_info) &&
                         find(library, "Mat_VarReadData", api.read_data) && find(library, "Mat_VarFree", api.free) &&
                         find(library, "Mat_LogInitFunc", api.log_init);
        return all ? &api : nullptr;
    }();
    return loaded;
}

struct mat_closer {
    void operator()(mat_t* mat) const { matio()->close(mat); }
};
struct var_deleter {
    void operator()(matvar_t* var) const { matio()->free(var); }
};
using var_ptr = std::unique_ptr<matvar_t, var_deleter>;

// libmatio's messages are its own business; the reader says what failed.
void quiet_log(int, char*) {}

bool is_candidate(const matvar_t& var) {
    return var.rank == 2 && var.isComplex == 0 && var.class_type >= MAT_C_DOUBLE && var.class_type <= MAT_C_UINT64;
}

// Without a name asked for, a field is a matrix: a scalar (Octave's
// "scale") or a vector (SciPy's "lat") saved before the grid is passed over.
bool is_field_candidate(const matvar_t& var) {
    return is_candidate(var) && var.dims != nullptr && var.dims[0] >= 2 && var.dims[1] >= 2;
}

const char* class_name(matio_classes c) {
    static const char* const names[] = {"empty",  "cell",   "struct", "object", "char",     "sparse",
                                        "double", "single", "int8",   "uint8",  "int16",    "uint16",
                                        "int32",  "uint32", "int64",  "uint64", "function", "opaque"};
    return c >= 0 && c <= MAT_C_OPAQUE ? names[c] : "unknown";
}

std::string describe(const matvar_t& var) {
    std::string text = var.name != nullptr ? var.name : "?";
    text.append(" (");
    for (int d = 0; d < var.rank; ++d) {
        if (d > 0) text.push_back('x');
        text.append(std::to_string(var.dims[d]));
    }
    text.push_back(' ');
    if (var.isComplex) text.append("complex ");
    text.append(class_name(var.class_type));
    text.push_back(')');
    return text;
}

template <typename T>
void transpose_into(const void* data, std::size_t rows, std::size_t columns, heightfield& field) {
    const T* values = static_cast<const T*>(data);
    for (std::size_t x = 0; x < columns; ++x)
        for (std::size_t y = 0; y < rows; ++y) field[y * columns + x] = static_cast<float>(values[x * rows + y]);
}

// The bytes of one value of a numeric class, as libmatio reads it.
std::size_t class_bytes(matio_classes c) {
    switch (c) {
        case MAT_C_DOUBLE:
        case MAT_C_INT64:
        case MAT_C_UINT64:
            return 8;
        case MAT_C_SINGLE:
        case MAT_C_INT32:
        case MAT_C_UINT32:
            return 4;
        case MAT_C_INT16:
        case MAT_C_UINT16:
            return 2;
        default:
            return 1;
    }
}

void store(matio_classes c, const void* data, std::size_t rows, std::size_t columns, heightfield& field) {
    switch (c) {
        case MAT_C_DOUBLE:
            transpose_into<double>(data, rows, columns, field);
            return;
        case MAT_C_SINGLE:
            transpose_into<float>(data, rows, columns, field);
            return;
        case MAT_C_INT8:
            transpose_into<std::int8_t>(data, rows, columns, field);
            return;
        case MAT_C_UINT8:
            transpose_into<std::uint8_t>(data, rows, columns, field);
            return;
        case MAT_C_INT16:
            transpose_into<std::int16_t>(data, rows, columns, field);
            return;
        case MAT_C_UINT16:
            transpose_into<std::uint16_t>(data, rows, columns, field);
            return;
        case MAT_C_INT32:
            transpose_into<std::int32_t>(data, rows, columns, field);
            return;
        case MAT_C_UINT32:
            transpose_into<std::uint32_t>(data, rows, columns, field);
            return;
        case MAT_C_INT64:
            transpose_into<std::int64_t>(data, rows, columns, field);
            return;
        default:
            transpose_into<std::uint64_t>(data, rows, columns, field);
            return;
    }
}

// A name libmatio can open for the stream: its own descriptor for a file,
// a memory file holding its bytes for a stream in memory.
struct openable {
    std::string path;
    int memory_file = -1;
    ~openable() {
        if (memory_file >= 0) close(memory_file);
    }
};

// A memory file of the header and the kept elements, for a file that holds
// variables libmatio must not see.
bool make_filtered(FILE* file, const unsigned char* header, const mat_layout& layout, openable& out) {
    out.memory_file = memfd_create("zeb-mat", MFD_CLOEXEC);
    if (out.memory_file < 0 || write(out.memory_file, header, 128) != 128) return false;
    char chunk[1 << 16];
    for (const auto& [from, to] : layout.kept) {
        if (from > static_cast<std::uint64_t>(LONG_MAX) || std::fseek(file, static_cast<long>(from), SEEK_SET) != 0)
            return false;
        for (std::uint64_t left = to - from; left > 0;) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof chunk));
            if (std::fread(chunk, 1, want, file) != want ||
                write(out.memory_file, chunk, want) != static_cast<ssize_t>(want))
                return false;
            left -= want;
        }
    }
    out.path = "/proc/self/fd/" + std::to_string(out.memory_file);
    return true;
}

bool make_openable(FILE* file, openable& out) {
    if (fileno(file) >= 0) {
        out.path = "/proc/self/fd/" + std::to_string(fileno(file));
        return true;
    }
    out.memory_file = memfd_create("zeb-mat", MFD_CLOEXEC);
    if (out.memory_file < 0 || std::fseek(file, 0, SEEK_SET) != 0) return false;
    char chunk[1 << 16];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        if (write(out.memory_file, chunk, got) != static_cast<ssize_t>(got)) return false;
    out.path = "/proc/self/fd/" + std::to_string(out.memory_file);
    return true;
}

}  // namespace

int read_mat5_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                   const char* variable) {
    unsigned char header[128];
    if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(header, 1, sizeof header, file) != sizeof header)
        fail("MAT file %s: the file ends inside its 128-byte header\n", name);
    // Only a version 5 header reaches libmatio, which would otherwise try
    // the file as version 4 and trust what that claims.
    if (!is_mat5_header(header, sizeof header)) fail("MAT file %s has no version 5 header\n", name);
    const bool big_endian = header[126] == 'M' && header[127] == 'I';
    const unsigned version = big_endian ? header[124] << 8 | header[125] : header[125] << 8 | header[124];
    if (version == 0x0200) fail("MAT file %s is version 7.3 (HDF5), which is not supported; save it with -v7\n", name);
    mat_layout layout;
    if (!check_structure(file, big_endian, layout))
        fail("MAT file %s is damaged: an element claims more than the file holds\n", name);

    const matio_api* api = matio();
    if (api == nullptr)
        fail("MAT file %s needs libmatio (%s), which cannot be loaded: %s\n", name, ZEB_MATIO_SONAME, dlerror());
    openable source;
    const bool opened = layout.left_out > 0 ? make_filtered(file, header, layout, source) : make_openable(file, source);
    if (!opened) fail("Could not read MAT file %s: %s\n", name, std::strerror(errno));
    api->log_init("zeb", quiet_log);
    const std::unique_ptr<mat_t, mat_closer> mat(api->open(source.path.c_str(), MAT_ACC_RDONLY));
    if (!mat) fail("Could not read MAT file %s: libmatio cannot open it\n", name);
    std::string seen;
    var_ptr chosen;
    for (var_ptr info(api->next_info(mat.get())); info; info.reset(api->next_info(mat.get()))) {
        const bool named = variable == nullptr || (info->name != nullptr && std::strcmp(info->name, variable) == 0);
        if (named && (variable != nullptr ? is_candidate(*info) : is_field_candidate(*info))) {
            chosen = std::move(info);
            break;
        }
        if (!seen.empty()) seen.append(", ");
        seen.append(describe(*info));
    }
    if (layout.left_out > 0) {
        if (!seen.empty()) seen.append(", ");
        seen.append(std::to_string(layout.left_out) + (layout.left_out == 1 ? " variable" : " variables") +
                    " of a class zeb does not read (objects, function handles)");
    }
    if (!chosen) {
        if (variable != nullptr)
            fail("MAT file %s holds no two-dimensional real numeric variable %s; it holds: %s\n", name, variable,
                 seen.empty() ? "nothing" : seen.c_str());
        fail("MAT file %s holds no real numeric matrix of at least 2 x 2; it holds: %s\n", name,
             seen.empty() ? "nothing" : seen.c_str());
    }
    // The data of this very variable (a later one may share its name),
    // read into a buffer of exactly its size in its class's type.
    const std::size_t rows = chosen->dims[0], columns = chosen->dims[1];
    const matio_classes type = chosen->class_type;
    if (rows > UINT32_MAX || columns > UINT32_MAX || !allocate_samples(field, std::uint64_t{rows} * columns))
        fail("Could not allocate memory for MAT file %s (%zu x %zu values)\n", name, rows, columns);
    if (rows * columns != 0) {
        std::vector<unsigned char> data;
        try {
            data.resize(rows * columns * class_bytes(type));
        } catch (const std::bad_alloc&) {
            fail("Could not allocate memory for MAT file %s (%zu x %zu values)\n", name, rows, columns);
        }
        int start[2] = {0, 0}, stride[2] = {1, 1}, edge[2] = {static_cast<int>(rows), static_cast<int>(columns)};
        if (api->read_data(mat.get(), chosen.get(), data.data(), start, stride, edge) != 0)
            fail("Could not read MAT file %s: the data of %s does not read\n", name, chosen->name);
        store(type, data.data(), rows, columns, field);
    }
    xsize = static_cast<std::uint32_t>(columns);
    ysize = static_cast<std::uint32_t>(rows);
    say(line_kind::report, "MAT file %s: [%d x %d] %s %s\n", name, static_cast<int>(xsize), static_cast<int>(ysize),
        class_name(type), chosen->name);
    return 0;
}

int read_mat5(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name, const char* variable) {
    return guarded([&] {
        input_stream file = open_input(name);
        if (!file) fail("Could not open MAT file %s: %s\n", name, std::strerror(errno));
        return read_mat5_from(file.get(), field, xsize, ysize, name, variable);
    });
}

bool is_mat5_header(const unsigned char* header, std::size_t size) {
    if (size < 128) return false;
    const bool little = header[126] == 'I' && header[127] == 'M', big = header[126] == 'M' && header[127] == 'I';
    if (!little && !big) return false;
    const unsigned version = big ? header[124] << 8 | header[125] : header[125] << 8 | header[124];
    return version == 0x0100 || version == 0x0200;
}

}  // namespace zeb
