#include "CAppData.h"

#include "CByteOrder.h"
#include "CErrorRecord.h"
#include "CFileReader.h"
#include "CFileWriter.h"
#include "CMemoryReader.h"
#include "CResourceReader.h"
#include "CSystem.h"
#include "CWriteSeqBuffer.h"

#include <zlib.h>

namespace zek
{

namespace
{

const CString kPath(CAppData::kHeaderPath);

// The inline storage with no elements: the "no item" answer.
void makeEmpty(CBuffer<uint8_t>& out) noexcept
{
    out = CBuffer<uint8_t>();
    out.setCapacity(0);
}

bool isSeparator(char32 c) noexcept
{
    return c == '/' || c == '\\';
}

// The file name of an item inside the store's folder. Leading separators are dropped (the name "/x" is the
// file "x", as the plain concatenation always gave); a name that would still reach outside the folder (a
// separator inside it, "." or "..") or is empty has no file: it reads as missing and cannot be written.
bool itemFileName(const CString& name, CString& out) noexcept
{
    int start = 0;
    while (start < name.length() && isSeparator(name.charAt(start)))
        ++start;
    out = name.substr(start);
    if (out.isEmpty() || out.equalsChars(".") || out.equalsChars(".."))
        return false;
    for (int i = 0; i < out.length(); ++i)
    {
        if (isSeparator(out.charAt(i)) || out.charAt(i) == 0)
            return false;
    }
    return true;
}

[[nodiscard]] CErrorRecord* damaged(int line) noexcept
{
    return makeError(nullptr, kPath, line, CString::empty,
                     "@zekstr_CAppData_readData_InvalidBlock The settings item holds no valid data block.");
}

// The whole of an opened source, which must be small enough to be an item file.
[[nodiscard]] CErrorRecord* readWhole(CPosInputStream& source, CBuffer<uint8_t>& out) noexcept
{
    int64_t size = 0;
    if (CErrorRecord* err = source.getSize(size))
        return wrapError(err, kPath, __LINE__);
    if (size < 0 || size > kMaxAppDataFileBytes)
        return makeError(nullptr, kPath, __LINE__, CString::empty,
                         "@zekstr_CAppData_readData_TooLarge Settings item of %1 bytes is too large.",
                         CString::fromInt64(size));
    if (!out.setCapacity(int32_t(size)))
        return makeError(nullptr, kPath, __LINE__, CString::empty,
                         "@zekstr_CAppData_readData_NoMemory Out of memory reading a settings item.");
    if (CErrorRecord* err = source.read(out.data(), int32_t(size)))
        return wrapError(err, kPath, __LINE__);
    return nullptr;
}

[[nodiscard]] CErrorRecord* readItemBlock(CPosInputStream& source, CBuffer<uint8_t>& out,
                                          uint32_t tag) noexcept
{
    CBuffer<uint8_t> whole;
    if (CErrorRecord* err = readWhole(source, whole))
        return err;
    return CAppData::decodeItem(whole.data(), whole.capacity(), out, tag);
}

// Logs a damaged item's read error with the source's name, then frees it.
void logDamagedItem(CErrorRecord* err, const CString& sourceName) noexcept
{
    err = makeError(err, kPath, __LINE__, CString::empty,
                    "@zekstr_CAppData_readData_Damaged The settings item '%1' is damaged and was ignored.",
                    sourceName);
    CErrorRecord::log(err);
    freeError(err);
}

} // namespace

CAppData::CAppData(const CString& folder, const CString& productFolderName,
                   const CString& resourcePrefix) noexcept
    : m_folder(folder), m_productFolderName(productFolderName), m_resourcePrefix(resourcePrefix)
{
}

CAppData::~CAppData() = default;

CAppDataGlobal::CAppDataGlobal(const CString& maker, const CString&) noexcept
    : CAppData(CString(maker, "/"), CString::empty, CString("AppDataGlobal_"))
{
}

CAppDataGroup::CAppDataGroup(const CString& maker, const CString& group) noexcept
    : CAppData(CString(CString(maker, "/"), CString(group, "/")), CString::empty, CString("AppDataGroup_"))
{
}

CAppDataLocal::CAppDataLocal(const CString& maker, const CString& group, const CString& product) noexcept
    : CAppData(CString(CString(CString(maker, "/"), CString(group, "/")), CString(product, "/")),
               CString(product, "/"), CString("AppDataLocal_"))
{
}

// --- folders

bool CAppData::resolveFolders() noexcept
{
    m_foldersResolved = true;
    const CString bundleParent(CSystem::moduleFolder);
    if (!bundleParent.isEmpty())
    {
        if (!m_productFolderName.isEmpty())
        {
            CString candidate(bundleParent, m_productFolderName);
            if (CSystem::folderExists(candidate))
                m_productFolder = candidate;
        }
        int k = m_folder.findChar('/');
        if (k > 0)
        {
            CString candidate(bundleParent, m_folder.substr(0, k));
            candidate.append(" Settings");
            if (CSystem::folderExists(candidate))
                m_mainFolder = CString(candidate, m_folder.substr(k));
        }
    }
    CString prefs;
    CSystem::getUserPrefsFolder(prefs);
    if (!m_mainFolder.isEmpty())
    {
        if (!prefs.isEmpty())
            m_secondaryFolder = CString(prefs, m_folder);
        return true;
    }
    if (prefs.isEmpty())
        return false;
    m_mainFolder = CString(prefs, m_folder);
    return true;
}

void CAppData::prepareForWrite() noexcept
{
    if (!m_foldersResolved && !resolveFolders())
    {
        m_folderCreationTried = true;
        m_folderReady = false;
        return;
    }
    if (m_folderCreationTried)
        return;
    m_folderCreationTried = true;
    m_folderReady = CSystem::makeFolders(m_mainFolder);
    if (!m_folderReady)
    {
        CErrorRecord* err = makeError(
            nullptr, kPath, __LINE__, CString::empty,
            "@zekstr_CAppData_writeData_NoFolder Unable to create the settings folder '%1'.", m_mainFolder);
        CErrorRecord::log(err);
        freeError(err);
    }
}

CString CAppData::mainFolder() noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_mainFolder;
}

CString CAppData::secondaryFolder() noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_secondaryFolder;
}

CString CAppData::productFolder() noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_productFolder;
}

bool CAppData::isFolderReady() noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_folderReady;
}

// --- the item block

CErrorRecord* CAppData::decodeItem(const uint8_t* bytes, int32_t count, CBuffer<uint8_t>& out,
                                   uint32_t tag) noexcept
{
    if (!bytes || count < 12)
        return damaged(__LINE__);
    if (loadLE32(bytes) != tag)
        return makeError(nullptr, kPath, __LINE__, CString::empty,
                         "@zekstr_CAppData_readData_OtherTag The settings item holds data of another kind.");
    if (uint32_t(adler32(1, bytes + 4, 4)) != loadLE32(bytes + 8))
        return damaged(__LINE__);
    const uint32_t raw = loadLE32(bytes + 4);
    if (raw > uint32_t(kMaxAppDataItemBytes))
        return makeError(nullptr, kPath, __LINE__, CString::empty,
                         "@zekstr_CAppData_readData_TooLarge Settings item of %1 bytes is too large.",
                         CString::fromInt64(int64_t(raw)));
    // The stream layer's block reader in its exact-size mode: the stream must end exactly at the file's end
    // and give exactly the announced bytes, its own checksum included: a cut or padded file is damaged even
    // when its first bytes inflate. Its own reasons are this item's one: damaged.
    CMemoryReader reader(bytes, count);
    CBuffer<uint8_t> data;
    if (CErrorRecord* err = reader.readCompressedData(data, tag, true))
    {
        freeError(err);
        return damaged(__LINE__);
    }
    out = static_cast<CBuffer<uint8_t>&&>(data);
    return nullptr;
}

// --- item ids and listeners

uint64_t CAppData::itemIdLocked(const CString& name) noexcept
{
    bool inserted = false;
    ItemIds::Node* node = m_itemIds.findOrInsert(name, &inserted);
    if (!node)
        return 0;
    if (inserted)
        node->value = ++m_lastItemId;
    return node->value;
}

uint64_t CAppData::itemId(const CString& name) noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return itemIdLocked(name);
}

int64_t CAppData::resolveUpdateKey(int64_t param) noexcept
{
    const auto* name = reinterpret_cast<const CString*>(static_cast<intptr_t>(param));
    return name ? static_cast<int64_t>(itemId(*name)) : 0;
}

void CAppData::listenTo(CUpdateListener& listener, CAppData* store, const CString& name) noexcept
{
    listener.setNotifier(store, store ? static_cast<int64_t>(reinterpret_cast<intptr_t>(&name)) : 0);
}

// --- reading

bool CAppData::readSources(const CString& name, const CString& fileName, CBuffer<uint8_t>& out,
                           uint32_t tag) noexcept
{
    if (!fileName.isEmpty())
    {
        const CString* folders[] = {&m_mainFolder, &m_secondaryFolder, &m_productFolder};
        for (const CString* folder : folders)
        {
            if (folder->isEmpty())
                continue;
            CString path(*folder, fileName);
            CFileReader file;
            if (CErrorRecord* err = file.open(path, false))
            {
                // Something that is there but no regular file (a folder, a FIFO) decides like a damaged
                // file; only a missing one passes on to the next folder.
                if (CSystem::fileExists(path))
                {
                    logDamagedItem(err, path);
                    return false;
                }
                freeError(err);
                continue;
            }
            // A file that opens decides, valid or not: the next folder is not consulted.
            if (CErrorRecord* err = readItemBlock(file, out, tag))
            {
                logDamagedItem(err, path);
                return false;
            }
            return true;
        }
    }
    CString resourceName(m_resourcePrefix, name);
    CResourceReader resource;
    if (CErrorRecord* err = resource.open(resourceName))
    {
        freeError(err);
        return false;
    }
    if (CErrorRecord* err = readItemBlock(resource, out, tag))
    {
        logDamagedItem(err, resourceName);
        return false;
    }
    return true;
}

void CAppData::readData(const CString& name, CBuffer<uint8_t>& out, uint32_t tag, bool reload) noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (!m_foldersResolved && !resolveFolders())
    {
        m_folderCreationTried = true;
        m_folderReady = false;
    }
    uint64_t id = itemIdLocked(name);
    Items::Node* cached = id ? m_items.find(id) : nullptr;
    if (cached && !reload)
    {
        if (cached->value.tag != tag || !out.assign(cached->value.data))
            makeEmpty(out);
        return;
    }
    CString fileName;
    if (!itemFileName(name, fileName))
        fileName = CString();
    CBuffer<uint8_t> fresh;
    if (readSources(name, fileName, fresh, tag))
    {
        if (Items::Node* node = id ? m_items.findOrInsert(id) : nullptr)
        {
            if (node->value.data.assign(fresh))
                node->value.tag = tag;
            else
                m_items.eraseNode(node);
        }
        out = static_cast<CBuffer<uint8_t>&&>(fresh);
        return;
    }
    if (cached && cached->value.tag == tag && out.assign(cached->value.data))
        return;
    makeEmpty(out);
}

// --- writing

bool CAppData::writeFile(const CString& path, const CBuffer<uint8_t>& data, uint32_t tag) noexcept
{
    CFileWriter file;
    CErrorRecord* err = file.openReplace(path);
    if (!err)
        err = file.writeCompressedData(data, tag);
    if (!err)
        err = file.commitReplace();
    if (!err)
        return true;
    // The writer removes its temporary file: the old item file stays as it was.
    err = makeError(err, kPath, __LINE__, CString::empty,
                    "@zekstr_CAppData_writeData_WriteFailed Unable to write the settings item '%1'.", path);
    CErrorRecord::log(err);
    freeError(err);
    return false;
}

bool CAppData::writeData(const CString& name, const CBuffer<uint8_t>& data, void* sender,
                         uint32_t tag) noexcept
{
    uint64_t id = 0;
    bool written = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        prepareForWrite();
        if (!m_folderReady)
            return false;
        CString fileName;
        if (!itemFileName(name, fileName))
        {
            CErrorRecord* err =
                makeError(nullptr, kPath, __LINE__, CString::empty,
                          "@zekstr_CAppData_writeData_BadName '%1' is no valid settings item name.", name);
            CErrorRecord::log(err);
            freeError(err);
            return false;
        }
        id = itemIdLocked(name);
        Items::Node* node = id ? m_items.findOrInsert(id) : nullptr;
        if (!node)
            return false;
        written = writeFile(CString(m_mainFolder, fileName), data, tag);
        // A refused write leaves the file as it was: the next read answers what is on disk, not the refused
        // value.
        if (written && node->value.data.assign(data))
            node->value.tag = tag;
        else
            m_items.eraseNode(node);
        if (written)
            (void)m_damagedTexts.erase(id);
    }
    if (written)
    {
        CUpdateData update;
        update.source = sender;
        update.key = static_cast<int64_t>(id);
        notifyListeners(&update);
    }
    return written;
}

// --- string items

void CAppData::getString(CString& out, CAppData* store, const CString& name, const CString& def) noexcept
{
    CBuffer<uint8_t> bytes;
    makeEmpty(bytes);
    if (store)
        store->readData(name, bytes, kAppDataTagString, false);
    if (bytes.capacity() == 0)
    {
        out = def;
        return;
    }
    CMemoryReader reader(bytes.data(), bytes.capacity());
    CString text;
    if (CErrorRecord* err = reader.readString(text))
    {
        // Told once until the item is written again: a reader may come back to it at every change.
        if (store->markDamagedText(name))
        {
            err = makeError(
                err, kPath, __LINE__, CString::empty,
                "@zekstr_CAppData_getString_Damaged The settings item '%1' holds no valid text; its "
                "default is used.",
                name);
            CErrorRecord::log(err);
        }
        freeError(err);
        out = def;
        return;
    }
    out = static_cast<CString&&>(text);
}

bool CAppData::markDamagedText(const CString& name) noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    bool inserted = false;
    const uint64_t id = itemIdLocked(name);
    return id && m_damagedTexts.findOrInsert(id, &inserted) && inserted;
}

bool CAppData::setString(CAppData* store, const CString& name, const CString& value, void* sender) noexcept
{
    if (!store)
        return false;
    CWriteSeqBuffer buffer;
    if (CErrorRecord* err = buffer.writeString(value))
    {
        freeError(err);
        return false;
    }
    CBuffer<uint8_t> bytes;
    if (CErrorRecord* err = buffer.detachData(bytes))
    {
        freeError(err);
        return false;
    }
    return store->writeData(name, bytes, sender, kAppDataTagString);
}

// --- the process-wide stores

namespace
{

struct Stores
{
    CAppData* global = nullptr;
    CAppData* group = nullptr;
    CAppData* local = nullptr;
};
Stores g_stores;

} // namespace

void initAppDataStores() noexcept
{
    if (g_stores.global)
        return;
    const CString maker("Zekoran");
    const CString group("Audio Plug-Ins");
    g_stores.global = new CAppDataGlobal(maker, group);
    g_stores.group = new CAppDataGroup(maker, group);
    g_stores.local = new CAppDataLocal(maker, group, CString("LMN-226"));
}

void shutdownAppDataStores() noexcept
{
    delete g_stores.local;
    delete g_stores.group;
    delete g_stores.global;
    g_stores = Stores{};
}

CAppData* appDataGlobal() noexcept
{
    return g_stores.global;
}

CAppData* appDataGroup() noexcept
{
    return g_stores.group;
}

CAppData* appDataLocal() noexcept
{
    return g_stores.local;
}

} // namespace zek
