// A VST3 module that offers only an audio effect: hosts and the renderer must tell it apart from an
// instrument. It answers the factory's questions and creates nothing.

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <cstring>

using namespace Steinberg;

namespace
{
// One static object serves the whole module. Its class info is the only thing a host can learn
// from it, because no instance can be created.
class EffectOnlyFactory final : public IPluginFactory2
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        // The three interfaces form a single inheritance chain, so one pointer serves them all.
        // Any other request, such as one for IPluginFactory3, gets null and kNoInterface.
        if (FUnknownPrivate::iidEqual (iid, IPluginFactory2::iid)
            || FUnknownPrivate::iidEqual (iid, IPluginFactory::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    // The object is static and is never deleted, so the count is a constant and unbalanced calls
    // do no harm.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override
    {
        *info = PFactoryInfo ("Test Vendor", "", "", PFactoryInfo::kNoFlags);
        return kResultOk;
    }

    int32 PLUGIN_API countClasses() override { return 1; }

    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override
    {
        if (index != 0)
            return kInvalidArgument;
        *info = PClassInfo (classId, PClassInfo::kManyInstances, kVstAudioEffectClass, "Fake Effect");
        return kResultOk;
    }

    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override
    {
        // VST3 instruments share the category kVstAudioEffectClass with effects. Only the
        // subcategory "Fx" given here tells this class from an instrument, and the older
        // getClassInfo cannot report it.
        if (index != 0)
            return kInvalidArgument;
        *info = PClassInfo2 (classId, PClassInfo::kManyInstances, kVstAudioEffectClass, "Fake Effect", 0, "Fx",
                             "Test Vendor", "1.0.0", "VST 3.7.10");
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (FIDString, FIDString, void** obj) override
    {
        *obj = nullptr;
        // The pointer is cleared before the refusal, so a caller that ignores the result finds
        // null.
        return kNotImplemented;
    }

private:
    static constexpr TUID classId = INLINE_UID (0x12345678, 0x9ABCDEF0, 0x0FEDCBA9, 0x87654321);
};

EffectOnlyFactory factory;
} // namespace

extern "C"
{
    SMTG_EXPORT_SYMBOL bool ModuleEntry (void*)
    {
        return true;
    }
    SMTG_EXPORT_SYMBOL bool ModuleExit()
    {
        return true;
    }
    SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
    {
        // Nothing is created here, so repeated calls return the same factory.
        return &factory;
    }
}
