// Parameters mirrored to a settings item, so that the instances of the plug-in share one value: at once
// within one host process (the store tells its other listeners), and across runs through the stored item.
#include "CAudioParamCollector.h"
#include "CAudioParamConverter.h"
#include "CAudioParamInfo.h"
#include "CMemoryReader.h"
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

    CSharedParam() noexcept : dataListener(this) {}
    ~CSharedParam() override
    {
        dataListener.setNotifier(nullptr, 0);
        setNotifier(nullptr, 0);
    }

    void init(CAudioParamCollector* collector, const CString& paramName, CAppData* appStore,
              const CString& name) noexcept
    {
        store = appStore;
        itemName = name;
        param = collector->acquireParam(paramName);
        if (!param)
            return;
        {
            CAudioParamLock guard(param, nullptr);
            if (param->values.hasLayout())
                defaultText = valueText(param->values.defaultValue(0, 0));
        }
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

    // The parameter changed: write group 0's element 0 to the item, unless this mirror made the change.
    void onUpdate(CUpdateData* data) noexcept override
    {
        if (!data || data->source == this || !param || !store)
            return;
        const CAudioParamStorage& v = param->values;
        if (!v.hasLayout() || v.groupCount() < 1 || v.elementCount(0) < 1)
            return;
        const double value = v.groupValues(0)[0];
        switch (v.layout().dataType)
        {
            case kAudioParamRaw:
                store->writeData(itemName, v.items().findRaw(itemIdOf(value)), this, kAppDataTagData);
                break;
            case kAudioParamText:
                CAppData::setString(store, itemName, v.items().findString(itemIdOf(value)), this);
                break;
            default:
                CAppData::setString(store, itemName, valueText(value), this);
                break;
        }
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
    CAudioParam* param = nullptr;
    CAppData* store = nullptr;
    CString itemName;
    CString defaultText;
};

CErrorRecord* CAudioParamCollector::addSharedParam(const CString& paramName, CAppData* store,
                                                   const CString& itemName) noexcept
{
    // A detached collector's parameters stay its own: they never reach a settings store.
    if (m_detached)
        return nullptr;
    auto* shared = new (std::nothrow) CSharedParam();
    if (!shared || !m_sharedParams.add(shared))
    {
        delete shared;
        return makeError(nullptr, kHeaderPath, __LINE__, getFullName(), "Out of memory.");
    }
    shared->init(this, paramName, store, itemName);
    return nullptr;
}

void CAudioParamCollector::destroySharedParam(CSharedParam* shared) noexcept
{
    delete shared;
}

} // namespace zek
