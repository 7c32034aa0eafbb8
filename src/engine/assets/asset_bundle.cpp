/*
 * Opens zip archives as asset bundles and decodes their assets on demand. OpenFile and OpenMemory
 * both end in Finish, which checks the whole JSON index and fills index_ and byName_, so a bundle
 * is either fully listed or refused. LoadAsset then goes from Find to the loaded_ cache, and on a
 * miss reads the entry, decodes it and caches the result. Entry bytes all come through Read, which
 * checks sizes before it allocates. Unload drops the archive, but the index stays.
 */
#include "engine/assets/asset_bundle.h"

#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "engine/assets/asset_decode.h"
#include "engine/assets/asset_json.h"
#include "engine/assets/asset_path.h"
#include "engine/assets/font.h"
#include "engine/core/log.h"

namespace ash {

namespace {
// Bundles up to this size are read into memory so that a content set of many small bundles does
// not hold one file handle per bundle. Larger ones stay on disk and only their directory is read:
// a bundle of one large asset (a font, read on first use) costs no memory until it is used.
constexpr off_t kInMemoryLimit = 1 << 20;

// Deflate cannot expand one stored byte to more than about 1032 bytes.
constexpr uint64_t kDeflateRatio = 1032;

// Refuses the sizes an entry declares before any memory is set aside for it: at most
// AssetBundle::kMaxEntrySize bytes, no more compressed bytes than the archive holds, and no more
// bytes than its compressed ones can expand to.
bool CheckDeclaredSize(const zip_stat_t& st, uint64_t archiveSize, std::string* why) {
    // libzip marks in `valid` which fields it filled in, so each one is tested before use.
    const std::string name = st.valid & ZIP_STAT_NAME ? std::string(st.name) : std::string("?");
    auto refuse = [&](const std::string& reason) {
        if (why) *why = "the entry \"" + name + "\" declares " + reason;
        return false;
    };
    // Read sizes its buffer from this number, so an entry without it cannot be read.
    if (!(st.valid & ZIP_STAT_SIZE)) return refuse("no size");
    if (st.size > AssetBundle::kMaxEntrySize)
        return refuse(std::to_string(st.size) + " bytes, more than the limit of " +
                      std::to_string(AssetBundle::kMaxEntrySize >> 20) + " MiB per entry");
    // Without a compressed size the remaining tests have nothing to compare with, and only the
    // per-entry limit applies.
    if (!(st.valid & ZIP_STAT_COMP_SIZE)) return true;
    if (st.comp_size > archiveSize)
        return refuse(std::to_string(st.comp_size) + " compressed bytes in an archive of " + std::to_string(archiveSize));
    const bool stored = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE;
    const bool deflated = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_DEFLATE;
    // A stored entry must match its compressed size exactly. A deflated one of 10 bytes may
    // declare up to 10 * 1032 + 1024 = 11344 bytes; the constant leaves room for very small
    // entries. Other compression methods pass with the earlier limits only.
    if ((stored && st.size != st.comp_size) || (deflated && st.size > st.comp_size * kDeflateRatio + 1024))
        return refuse(std::to_string(st.size) + " bytes, more than its " + std::to_string(st.comp_size) +
                      " stored bytes can hold");
    return true;
}

std::string ZipMessage(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    // Copied into a string first, because the text belongs to `e` and goes away with
    // zip_error_fini.
    std::string s = zip_error_strerror(&e);
    zip_error_fini(&e);
    return s;
}
}  // namespace

struct AssetBundle::Archive {
    std::string bytes;  // backing store when opened from memory; must outlive `zip`
    zip_t* zip = nullptr;
    uint64_t size = 0;  // bytes of the whole archive
    // The destructor body runs before the members are destroyed, so the zip handle is closed while
    // `bytes` still exists. Discarding closes it without writing anything back.
    ~Archive() {
        if (zip) zip_discard(zip);
    }
};

AssetBundle::~AssetBundle() = default;

std::shared_ptr<AssetBundle> AssetBundle::OpenFile(const std::string& path, std::string* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = "no such bundle file: " + path;
        return nullptr;
    }
    // A file of exactly 1048576 bytes still goes into memory; one byte more and it is opened in
    // place.
    if (st.st_size <= kInMemoryLimit) {
        std::string bytes(static_cast<size_t>(st.st_size), '\0');
        std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
        // A short read counts as a failure, for instance when the file shrank after stat. The
        // unique_ptr closes the file on each way out.
        if (!f || std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) {
            if (error) *error = "cannot read the bundle file " + path;
            return nullptr;
        }
        return OpenMemory(std::move(bytes), path, error);
    }
    auto a = std::make_unique<Archive>();
    a->size = static_cast<uint64_t>(st.st_size);
    int code = 0;
    a->zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!a->zip) {
        if (error) *error = path + ": not a readable bundle archive (" + ZipMessage(code) + ")";
        return nullptr;
    }
    return Finish(std::move(a), path, error);
}

std::shared_ptr<AssetBundle> AssetBundle::OpenMemory(std::string bytes, std::string label, std::string* error) {
    auto a = std::make_unique<Archive>();
    // The bytes move to their final place before the source is made, because libzip reads from
    // this address without copying. The Archive stays on the heap and is passed on by pointer, so
    // the address holds.
    a->bytes = std::move(bytes);
    a->size = a->bytes.size();
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(a->bytes.data(), a->bytes.size(), 0, &err);
    if (src) {
        a->zip = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err);
        // A successful open takes over the source; after a failed one it is still ours to free.
        if (!a->zip) zip_source_free(src);
    }
    if (!a->zip) {
        // The message is built before zip_error_fini releases the text.
        if (error) *error = label + ": not a readable bundle archive (" + zip_error_strerror(&err) + ")";
        zip_error_fini(&err);
        return nullptr;
    }
    zip_error_fini(&err);
    return Finish(std::move(a), std::move(label), error);
}

std::shared_ptr<AssetBundle> AssetBundle::Finish(std::unique_ptr<Archive> archive, std::string label, std::string* error) {
    std::shared_ptr<AssetBundle> b(new AssetBundle());
    b->label_ = std::move(label);
    b->archive_ = std::move(archive);
    // Returning null drops `b`, and with it the archive, so a refused bundle leaves nothing open.
    auto fail = [&](const std::string& why) -> std::shared_ptr<AssetBundle> {
        if (error) *error = b->label_ + ": " + why;
        return nullptr;
    };
    std::string why;
    auto text = b->ReadEntry(kIndexEntry, &why);
    if (!text) return fail("the bundle index cannot be read (" + why + ")");
    // Tested on the raw text, before the parser builds any deeply nested value.
    if (JsonNestsDeeperThan(*text, kMaxJsonDepth))
        return fail("the bundle index nests arrays and objects deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    // The last argument turns exceptions off; bad JSON comes back as a discarded value, tested
    // next.
    auto j = nlohmann::json::parse(*text, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("assets") || !j["assets"].is_array())
        return fail("the bundle index is not a JSON object with an \"assets\" list");
    // The pair is the identity of an asset: a Font and a TextAsset may share a name, but two Fonts
    // may not.
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& e : j["assets"]) {
        if (!e.is_object() || !e.contains("name") || !e.contains("type") || !e.contains("entry") ||
            !e["name"].is_string() || !e["type"].is_string() || !e["entry"].is_string())
            return fail("an index line lacks \"name\", \"type\" or \"entry\"");
        BundleAssetInfo info{e["name"].get<std::string>(), e["type"].get<std::string>(), e["entry"].get<std::string>()};
        if (!IsSafeRelativePath(info.name, &why)) return fail("the asset name \"" + info.name + "\" is refused: " + why);
        if (!IsSafeRelativePath(info.entry, &why)) return fail("the entry \"" + info.entry + "\" is refused: " + why);
        if (!IsKnownAssetType(info.type)) return fail("the asset \"" + info.name + "\" has the unknown type \"" + info.type + "\"");
        zip_stat_t st;
        zip_stat_init(&st);
        // Looking each entry up now makes a missing or oversized one fail at opening and not at
        // some later load.
        if (zip_stat(b->archive_->zip, info.entry.c_str(), 0, &st) != 0)
            return fail("the index names the entry \"" + info.entry + "\", which the archive lacks");
        if (!CheckDeclaredSize(st, b->archive_->size, &why)) return fail(why);
        if (!seen.emplace(info.name, info.type).second)
            return fail("the index lists the " + info.type + " \"" + info.name + "\" twice");
        // Stores the position the item is about to take, so the first asset gets 0. This must come
        // before the next line, which moves `info` and its name away.
        b->byName_[info.name].push_back(b->index_.size());
        b->index_.push_back(std::move(info));
    }
    return b;
}

std::optional<std::string> AssetBundle::ReadEntry(const std::string& entry, std::string* error) const {
    if (!archive_) {
        if (error) *error = "the bundle is unloaded";
        return std::nullopt;
    }
    // UINT64_MAX is no limit: the whole entry is read and its CRC checked.
    return Read(*archive_, entry, UINT64_MAX, error);
}

// The entry's bytes, or with `limit` its first `limit` bytes only (then unchecked: the whole
// entry's CRC is checked when it is read whole).
std::optional<std::string> AssetBundle::Read(Archive& archive, const std::string& entry, uint64_t limit, std::string* error) {
    zip_t* z = archive.zip;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(z, entry.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
        if (error) *error = "no entry \"" + entry + "\"";
        return std::nullopt;
    }
    if (!CheckDeclaredSize(st, archive.size, error)) return std::nullopt;
    // A limit at or above the size also counts as whole: with limit 12, an entry of 5 bytes is
    // read and checked in full, one of 900 bytes gives its first 12.
    const bool whole = limit >= st.size;
    // Opened by the index from zip_stat, so it is the same entry whose size was just checked.
    zip_file_t* f = zip_fopen_index(z, st.index, 0);
    if (!f) {
        if (error) *error = "the entry \"" + entry + "\" cannot be opened (" + zip_strerror(z) + ")";
        return std::nullopt;
    }
    std::string out;
    try {
        out.resize(static_cast<size_t>(whole ? st.size : limit));
    } catch (const std::bad_alloc&) {
        // `f` is a plain handle, so each exit after the open has to close it.
        zip_fclose(f);
        if (error) *error = "the entry \"" + entry + "\" (" + std::to_string(st.size) + " bytes) does not fit in memory";
        return std::nullopt;
    }
    zip_int64_t got = out.empty() ? 0 : zip_fread(f, out.data(), out.size());
    // One more read at the end lets libzip check the CRC of the whole entry.
    char probe;
    // The probe runs only after a complete read. It must return 0: a negative result is a read or
    // CRC error, and 1 means the entry holds more than it declared.
    zip_int64_t extra = whole && got == static_cast<zip_int64_t>(out.size()) ? zip_fread(f, &probe, 1) : 0;
    // Fetched before zip_fclose, since the text belongs to the open handle.
    std::string why = got < 0 || extra < 0 ? zip_file_strerror(f) : "";
    zip_fclose(f);
    // An entry that declares 100 bytes but yields 80 ends here, and so does one that fails the
    // probe.
    if (got != static_cast<zip_int64_t>(out.size()) || extra != 0) {
        if (error) *error = "the entry \"" + entry + "\" is damaged" + (why.empty() ? "" : " (" + why + ")");
        return std::nullopt;
    }
    return out;
}

// An empty type matches any, and the asset listed first in the index wins. The pointer leads into
// index_ and is not owned by the caller.
const BundleAssetInfo* AssetBundle::Find(std::string_view name, std::string_view type) const {
    auto it = byName_.find(name);
    if (it == byName_.end()) return nullptr;
    for (size_t k : it->second)
        if (type.empty() || index_[k].type == type) return &index_[k];
    return nullptr;
}

std::shared_ptr<Asset> AssetBundle::LoadAsset(std::string_view name, std::string_view type) {
    const BundleAssetInfo* info = Find(name, type);
    if (!info) return nullptr;
    // Built from the index line and not from the arguments, so a call without a type and one with
    // it share the same cached asset.
    auto key = std::make_pair(info->name, info->type);
    // Asked before the archive is, so assets already loaded can still be fetched after
    // Unload(false).
    if (auto it = loaded_.find(key); it != loaded_.end()) return it->second;
    // loading_ breaks cycles: if A's decoding asks for B and B's asks for A, the inner request for
    // A gets null instead of recursing without end.
    if (!archive_ || loading_.count(key)) return nullptr;
    if (info->type == Font::kTypeName) return LoadFontOnUse(*info);
    std::string why;
    auto bytes = ReadEntry(info->entry, &why);
    if (!bytes) {
        Log::Error(label_ + ": cannot load the " + info->type + " \"" + info->name + "\": " + why);
        return nullptr;
    }
    loading_.insert(key);
    // Gives the decoder the assets of this bundle with the given name, loaded through LoadAsset
    // and therefore cached. Those that fail to load are left out of the list.
    AssetLookup neighbours = [this](const std::string& n, std::string_view t) {
        std::vector<std::shared_ptr<Asset>> out;
        auto it = byName_.find(n);
        if (it == byName_.end()) return out;
        for (size_t k : it->second)
            if (t.empty() || index_[k].type == t)
                if (auto a = LoadAsset(index_[k].name, index_[k].type)) out.push_back(std::move(a));
        return out;
    };
    auto asset = DecodeAsset(info->type, info->name, std::move(*bytes), neighbours, &why);
    // Erased before the result is tested; a failed asset left in the set would return null on
    // later calls without a log line.
    loading_.erase(key);
    if (!asset) {
        Log::Error(label_ + ": the " + info->type + " \"" + info->name + "\" does not decode: " + why);
        return nullptr;
    }
    loaded_.emplace(std::move(key), asset);
    return asset;
}

// Fonts are large (a CJK font inflates to several megabytes) and many runs draw no text: the
// font reads its bytes from the archive on first use. The archive stays with it.
std::shared_ptr<Asset> AssetBundle::LoadFontOnUse(const BundleAssetInfo& info) {
    std::string why;
    // Only the first 12 bytes are read now, enough for the LooksValid test below.
    auto head = Read(*archive_, info.entry, 12, &why);
    if (!head) {
        Log::Error(label_ + ": cannot load the Font \"" + info.name + "\": " + why);
        return nullptr;
    }
    // The callback holds the archive itself and not the bundle, so the font can still read its
    // bytes after Unload or once the bundle is destroyed.
    std::shared_ptr<Archive> archive = archive_;
    auto font = std::make_shared<Font>(std::move(*head), [archive, entry = info.entry, what = label_ + ": the Font \"" + info.name + "\""] {
        std::string why;
        auto bytes = Read(*archive, entry, UINT64_MAX, &why);
        if (!bytes) Log::Error(what + " cannot be read: " + why);
        // A failed read is logged and gives the font an empty string.
        return bytes ? std::move(*bytes) : std::string();
    });
    if (!font->LooksValid()) {
        Log::Error(label_ + ": the Font \"" + info.name + "\" does not decode: not a TrueType or OpenType font");
        return nullptr;
    }
    font->SetName(info.name);
    auto key = std::make_pair(info.name, info.type);
    // Cached like other assets, so later LoadAsset calls return this same font.
    loaded_.emplace(key, font);
    return font;
}

// Assets that fail to load are logged and skipped, so the result can be shorter than the index. An
// empty type loads all types.
std::vector<std::shared_ptr<Asset>> AssetBundle::LoadAllAssets(std::string_view type) {
    std::vector<std::shared_ptr<Asset>> out;
    for (size_t i = 0; i < index_.size(); ++i) {
        if (!type.empty() && index_[i].type != type) continue;
        if (auto a = LoadAsset(index_[i].name, index_[i].type)) out.push_back(std::move(a));
    }
    return out;
}

// Drops only the bundle's own references: a font keeps the archive open, and cleared assets live
// on while others hold them. Names can still be listed afterwards, but an asset that is not in
// loaded_ comes back null.
void AssetBundle::Unload(bool unloadAllLoadedObjects) {
    archive_.reset();
    if (unloadAllLoadedObjects) loaded_.clear();
}

std::vector<std::string> AssetBundle::AssetNames() const {
    std::vector<std::string> out;
    // Views into index_ are enough, as it does not change during the call. A name listed under two
    // types appears once, at its first position.
    std::set<std::string_view> seen;
    for (const auto& i : index_)
        if (seen.insert(i.name).second) out.push_back(i.name);
    return out;
}

bool AssetBundle::HasAsset(std::string_view name) const { return Find(name, "") != nullptr; }

// Returns the stored bytes of the first asset with this name, of any type, without decoding or
// caching. An unknown name gives nullopt silently, while a failed read, including one after
// Unload, is also logged.
std::optional<std::string> AssetBundle::ReadAsset(std::string_view name) const {
    const BundleAssetInfo* info = Find(name, "");
    if (!info) return std::nullopt;
    std::string why;
    auto bytes = ReadEntry(info->entry, &why);
    if (!bytes) Log::Error(label_ + ": cannot read \"" + info->name + "\": " + why);
    return bytes;
}

}  // namespace ash
