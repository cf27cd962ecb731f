/*
 * Checks what a host learns from the module's class factory before it plays anything: the maker,
 * the list of classes and which ids can be instantiated. The two expected ids are built once from
 * their words and serve both the listing test and the creation test, so a class must be listed and
 * created under the same id. The creation test also asks the live component for its controller's
 * id, then tries ids that the factory must refuse.
 */
#include "ExpectedIds.h"
#include "ModuleUnderTest.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

#include <random>

namespace kaldro5::moduletests
{

using namespace Steinberg;

namespace
{

const auto componentId = classIdFromWords (0xABCDEF01, 0x9182FAEB, fourCharCode ("Vesm"), fourCharCode ("Kd05"));
const auto controllerId = classIdFromWords (0xABCDEF01, 0x1234ABCD, fourCharCode ("Vesm"), fourCharCode ("Kd05"));

// Asks only for FUnknown, the base interface of every class, so one helper serves component and
// controller alike. The object is dropped at once: the answer is whether it could be made.
bool factoryCreates (IPluginFactory& factory, const std::array<uint8_t, 16>& classId)
{
    FUnknown* object = nullptr;
    const auto result = factory.createInstance (reinterpret_cast<const char*> (classId.data()), FUnknown::iid,
                                                reinterpret_cast<void**> (&object));

    // createInstance hands its caller a reference, which has to be given back here or the object
    // would leak.
    if (object != nullptr)
        object->release();

    // Comparing the pointer after the release is fine, as it is not dereferenced; a success code
    // with a null object counts as a failure.
    return result == kResultOk && object != nullptr;
}

} // namespace

TEST_F (ModuleTest, FactoryNamesTheMakerWithUnicodeTexts)
{
    const auto info = module->getFactoryInfo();
    ASSERT_TRUE (info.has_value());
    EXPECT_EQ (info->vendor, "Vessmor");
    EXPECT_EQ (info->url, "");
    EXPECT_EQ (info->email, "");
    EXPECT_EQ (info->flags, PFactoryInfo::kUnicode);
}

TEST_F (ModuleTest, FactoryListsComponentControllerAndCompatibilityClass)
{
    struct Expected
    {
        const char* category;
        std::array<uint8_t, 16> classId;
    };

    // The order matters: entry i is compared with class i of each list. The third class is checked
    // apart, by its category and by having the same id in both lists.
    const Expected expected[] = { { kVstAudioEffectClass, componentId },
                                  { kVstComponentControllerClass, controllerId } };

    ASSERT_NE (module->getFactory2(), nullptr);
    ASSERT_NE (module->getFactory3(), nullptr);
    ASSERT_EQ (module->getClassCount(), 3);

    // Hosts read one or the other list depending on their age; both must say the same.
    const auto lists = { module->getClassInfos2(), module->getClassInfosUnicode() };

    for (const auto& classes : lists)
    {
        // An assertion, since the code below indexes up to classes[2].
        ASSERT_EQ (classes.size(), 3u);

        for (size_t i = 0; i < std::size (expected); ++i)
        {
            SCOPED_TRACE ("class " + std::to_string (i));
            const auto& c = classes[i];
            EXPECT_EQ (c.category, expected[i].category);
            EXPECT_EQ (c.classId, expected[i].classId);
            EXPECT_EQ (c.name, "KALDRO5 Vessmor");
            EXPECT_EQ (c.cardinality, PClassInfo::kManyInstances);
            EXPECT_EQ (c.classFlags, uint32 (Vst::kSimpleModeSupported));
            EXPECT_EQ (c.subCategories, "Instrument|Synth");
            EXPECT_EQ (c.vendor, "Vessmor");
            EXPECT_EQ (c.version, "0.3.0");
            EXPECT_EQ (c.sdkVersion, "VST 3.7.12");
        }

        EXPECT_EQ (classes[2].category, "Plugin Compatibility Class");
    }

    EXPECT_EQ (module->getClassInfos2()[2].classId, module->getClassInfosUnicode()[2].classId);
}

TEST_F (ModuleTest, FactoryCreatesOnlyItsOwnClasses)
{
    auto& factory = *module->getFactory();

    EXPECT_TRUE (factoryCreates (factory, componentId));
    EXPECT_TRUE (factoryCreates (factory, controllerId));

    TUID named {};
    // A host finds the controller through this id, so it must be the one the factory creates. TUID
    // holds plain chars, which may be signed: without the cast, a byte such as 0xAB could compare
    // as negative and never match.
    ASSERT_EQ (instrument->getComponent()->getControllerClassId (named), kResultOk);
    EXPECT_TRUE (std::equal (std::begin (named), std::end (named), controllerId.begin(),
                             [] (char a, uint8_t b) { return uint8_t (a) == b; }));

    std::mt19937 random (std::random_device {}());
    std::array<uint8_t, 16> randomId {};
    std::generate (randomId.begin(), randomId.end(), [&random] { return uint8_t (random()); });

    // The second id ends in the same two words as the real ones, so a factory that compared only
    // part of an id would be caught.
    const std::array<uint8_t, 16> foreignIds[] = {
        randomId,
        classIdFromWords (0x0101ABAB, 0xABCDEF01, fourCharCode ("Vesm"), fourCharCode ("Kd05")),
        {},
    };

    for (const auto& id : foreignIds)
        EXPECT_FALSE (factoryCreates (factory, id));
}

} // namespace kaldro5::moduletests
