// Parameters mirrored to a settings item, so that the instances of the plug-in share one value: at once
// within one host process (the store tells its other listeners), and across runs through the stored item.
// The mirrors of one collector and store are saved as one (a colour scheme's name and its palette).
#include "CAudioParamCollector.h"
#include "CAudioParamConverter.h"
#include "CAudioParamInfo.h"
#include "CMemoryReader.h"
#include "CObjectEnv.h"
#include "CWriteSeqBuffer.h"

#include <new>

namespace zek
{

class CAudioParamCollector::CSharedParam : public CUpdateListener
{
public:
    class CDataListener : public CUpdateListener
    {
    public:
        explicit CDataListener(CSharedParam* owner) noexcept : m_owner(owner) {}
        ~CDataListener() override { setNotifier(nullptr, 0); }
        // The item changed: load it, unless this shared parameter wrote it.
        void onUpdate(CUpdateData* data) noexcept override
        {
            if (!data || data->source != m_owner)
                m_owner->loadFromStore();
        }

    private:
        CSharedParam* m_owner;
    };

    // Writes the parameter to the item when the batch that changed it ends. The write tells the store's
    // other listeners, the same shared parameter of the other instances among them, which take their own
    // parameters' guards: done from the change's listener it would take them under this parameter's guard
    // and the collector's notifier mutex, after the notifier mutex, the reverse of every change.
    class CWriteHook final : public CAudioParamBatchHook
    {
    public:
        explicit CWriteHook(CSharedParam* owner) noexcept : m_owner(owner) {}
        void onBatchEnd() noexcept override { m_owner->writeToStore(); }

    private:
        CSharedParam* m_owner;
    };

    CSharedParam() noexcept : dataListener(this), writeHook(this) {}
    ~CSharedParam() override
    {
        // A collector that is going has let the hook go already.
        if (CAudioParamCollector* collector = writeHook.collector())
            collector->removeBatchHook(&writeHook);
        dataListener.setNotifier(nullptr, 0);
        setNotifier(nullptr, 0);
    }

    void init(CAudioParamCollector* collector, const CString& paramName, CAppData* appStore,
              const CString& name, const CString& words) noexcept
    {
        owner = collector;
        store = appStore;
        itemName = name;
        visualName = words;
        param = collector->acquireParam(paramName);
        if (!param)
            return;
        {
            CAudioParamLock guard(param, nullptr);
            if (param->values.hasLayout())
                defaultText = valueText(param->values.defaultValue(0, 0));
        }
        collector->addBatchHook(&writeHook);
        setNotifier(collector, int64_t(reinterpret_cast<intptr_t>(param)));
        loadFromStore();
        CAppData::listenTo(dataListener, store, itemName);
    }

    void loadFromStore() noexcept
    {
        if (!param || !store)
            return;
        CAudioParamLock guard(param, nullptr);
        if (!param->values.hasLayout())
            return;
        CAudioParamApplyContext context;
        switch (param->values.layout().dataType)
        {
            case kAudioParamRaw:
            {
                CBuffer<uint8_t> bytes;
                bytes.setCapacity(0);
                store->readData(itemName, bytes, kAppDataTagData, false);
                if (bytes.capacity() > 0)
                    param->setValueRaw(0, 0, bytes, this, &guard, &context);
                break;
            }
            case kAudioParamText:
            {
                CString text;
                CAppData::getString(text, store, itemName, defaultText);
                param->setValueString(0, 0, text, this, &guard, &context);
                break;
            }
            default:
            {
                CString text;
                CAppData::getString(text, store, itemName, defaultText);
                const CAudioParamInfo* info = param->info();
                CAudioParamConverter* cvt = info ? info->converter(0) : nullptr;
                bool ok = false;
                const double v = cvt ? cvt->parseText(*info, 0, text, &ok) : 0.0;
                if (ok)
                    param->setValue(0, this, &guard, v);
                break;
            }
        }
    }

    // The parameter changed: unless this mirror made the change, write group 0's element 0 to the item at
    // the end of the batch (writeToStore). Guards are taken on the collector's main thread, where its hooks
    // run; a collector that has no main thread (one never initialised, as the engine tests' rigs use) runs
    // no hooks, and there the item is written at once.
    void onUpdate(CUpdateData* data) noexcept override
    {
        if (!data || data->source == this || !param || !store)
            return;
        CAudioParamCollector* collector = writeHook.collector();
        if (collector && collector->isMainThread())
            collector->requestBatchEnd(&writeHook);
        else
            writeToStore();
    }

    // The item's bytes and tag: group 0's element 0 read under the parameter's guard (a text as one stream
    // string); false when there is nothing to write.
    bool itemBytes(CBuffer<uint8_t>& bytes, uint32_t& tag) noexcept
    {
        if (!param || !store)
            return false;
        int32_t dataType = kAudioParamFloat;
        CString text;
        {
            CAudioParamLock guard(param, nullptr);
            const CAudioParamStorage& v = param->values;
            if (!v.hasLayout() || v.groupCount() < 1 || v.elementCount(0) < 1)
                return false;
            const double value = v.groupValues(0)[0];
            dataType = v.layout().dataType;
            switch (dataType)
            {
                case kAudioParamRaw:
                    tag = kAppDataTagData;
                    return bytes.assign(v.items().findRaw(itemIdOf(value)));
                case kAudioParamText:
                    text = v.items().findString(itemIdOf(value));
                    break;
                default:
                    text = valueText(value);
                    break;
            }
        }
        tag = kAppDataTagString;
        CWriteSeqBuffer buffer;
        if (CErrorRecord* err = buffer.writeString(text))
        {
            logAndFreeError(err);
            return false;
        }
        if (CErrorRecord* err = buffer.detachData(bytes))
        {
            logAndFreeError(err);
            return false;
        }
        return true;
    }

    // Writes the item with no guard held, this mirror as the source, together with the items of the
    // collector's other mirrors of the same store (a colour scheme's name and palette): one save, so that
    // a kill between two items never leaves them apart (CAppData::writeItems).
    void writeToStore() noexcept
    {
        constexpr int32_t kMaxItems = 8;
        CAppDataWrite items[kMaxItems];
        CBuffer<uint8_t> bytes[kMaxItems];
        int32_t count = 0;
        auto take = [&](CSharedParam* shared)
        {
            if (count < kMaxItems && shared->itemBytes(bytes[count], items[count].tag))
            {
                items[count].name = shared->itemName;
                items[count].data = &bytes[count];
                ++count;
            }
        };
        take(this);
        if (count == 0)
            return;
        if (owner)
            for (CSharedParam* other : owner->m_sharedParams)
                if (other != this && other->store == store)
                    take(other);
        // Said where the editor of the instance whose change it was is.
        CObjectEnv* env = owner ? static_cast<const CObject*>(owner)->env() : nullptr;
        auto* save = new (std::nothrow) CSchemeSave(userWords(), env ? env->id() : 0, this);
        for (int32_t i = 0; save && i < count; ++i)
            if (!save->add(items[i]))
            {
                delete save;
                save = nullptr;
            }
        if (!save)
        {
            CAppData::saveFailed(CString("The settings could not be saved."),
                                 makeError(nullptr, ZEK_HERE, CString::empty,
                                           "@zekstr_CAudioParamSharedParam_NoMemory Out of memory."));
            return;
        }
        // While another process holds the folder's lock the store keeps the save and makes it later, whether
        // this mirror is still there or not.
        (void)store->keepEdit(save);
    }

    // The items of one save as the store keeps it (a copy of each); a refusal is said through the stores'
    // one path for failed saves, nobody here can show it.
    class CSchemeSave final : public CAppDataKeptEdit
    {
    public:
        CSchemeSave(const CString& name, uint64_t origin, void* sender) noexcept
            : m_name(name), m_origin(origin), m_sender(sender)
        {
        }
        bool add(const CAppDataWrite& item) noexcept
        {
            if (m_count >= kMaxItems || !m_bytes[m_count].assign(*item.data))
                return false;
            m_items[m_count] = item;
            m_items[m_count].data = &m_bytes[m_count];
            ++m_count;
            return true;
        }
        // The mirror is the sender of the first try only, made while it is there; a later one tells every
        // listener (the mirror may be gone).
        CErrorRecord* perform(CAppData& store, int32_t waitMs, bool& busy) noexcept override
        {
            void* sender = m_sender;
            m_sender = nullptr;
            return store.writeItems(m_items, m_count, sender, waitMs, busy);
        }
        CErrorRecord* ended(CAppData&, CErrorRecord* reason, bool) noexcept override
        {
            if (reason)
                CAppData::saveFailed(refusedText(), reason, m_origin);
            return nullptr;
        }
        CString refusedText() const noexcept override
        {
            // In the user's words, on one line, so that the message window ("Not saved") shows the reason's
            // words under it.
            CString text("The ");
            text.append(m_name);
            text.append(" applies until the next start.");
            return text;
        }

    private:
        static constexpr int32_t kMaxItems = 8;
        CString m_name;
        uint64_t m_origin;
        void* m_sender;
        CAppDataWrite m_items[kMaxItems];
        CBuffer<uint8_t> m_bytes[kMaxItems];
        int32_t m_count = 0;
    };

    // What the user calls the setting: its given words, else its parameter's visual name.
    CString userWords() const noexcept
    {
        if (!visualName.isEmpty())
            return visualName;
        const CAudioParamInfo* info = param ? param->info() : nullptr;
        return info && !info->visualName.isEmpty() ? info->visualName : CString("setting");
    }

    CString valueText(double value) const noexcept
    {
        const CAudioParamInfo* info = param->info();
        if (param->values.layout().dataType == kAudioParamText)
            return param->values.items().findString(itemIdOf(value));
        CAudioParamConverter* cvt = info ? info->converter(0) : nullptr;
        return cvt ? cvt->formatText(*info, 0, value, param->values.items(),
                                     CAudioParamConverter::kTextStandard)
                   : CString();
    }

    CDataListener dataListener;
    CWriteHook writeHook;
    CAudioParamCollector* owner = nullptr;
    CAudioParam* param = nullptr;
    CAppData* store = nullptr;
    CString itemName;
    CString visualName;
    CString defaultText;
};

CErrorRecord* CAudioParamCollector::addSharedParam(const CString& paramName, CAppData* store,
                                                   const CString& itemName,
                                                   const CString& visualName) noexcept
{
    // A detached collector's parameters stay its own: they never reach a settings store.
    if (m_detached)
        return nullptr;
    auto* shared = new (std::nothrow) CSharedParam();
    if (!shared || !m_sharedParams.add(shared))
    {
        delete shared;
        return makeError(nullptr, ZEK_HERE, getFullName(), "Out of memory.");
    }
    shared->init(this, paramName, store, itemName, visualName);
    return nullptr;
}

void CAudioParamCollector::destroySharedParam(CSharedParam* shared) noexcept
{
    delete shared;
}

} // namespace zek
