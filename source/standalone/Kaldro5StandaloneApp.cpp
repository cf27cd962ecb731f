// The standalone application: the instrument in the framework's standalone window, playing through an
// audio device of the computer (ALSA or JACK) from any connected MIDI keyboard, without a host.

#include "standalone/Kaldro5StandaloneWindow.h"
#include "standalone/QuitOnTerminationSignal.h"

#include <iostream>

class Kaldro5StandaloneApp final : public juce::JUCEApplication
{
public:
    Kaldro5StandaloneApp()
    {
        // The framework's own choice of file: ~/.config/KALDRO5 Vessmor.settings on Linux.
        juce::PropertiesFile::Options options;
        options.applicationName = JucePlugin_Name;
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        settings.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            std::cerr << JucePlugin_Name << ": no display to open the window on (is DISPLAY set?)\n";
            setApplicationReturnValue (1);
            quit();
            return;
        }

        window = std::make_unique<Kaldro5StandaloneWindow> (*settings.getUserSettings());
        window->setVisible (true);
        quitOnTerminationSignal = std::make_unique<QuitOnTerminationSignal>();
    }

    void shutdown() override
    {
        quitOnTerminationSignal = nullptr;
        window = nullptr;
        settings.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        // An open dialog (the audio settings) is closed first, then the request is asked again.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit();
                                         });
            return;
        }

        quit();
    }

private:
    juce::ApplicationProperties settings;
    std::unique_ptr<Kaldro5StandaloneWindow> window;
    std::unique_ptr<QuitOnTerminationSignal> quitOnTerminationSignal;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Kaldro5StandaloneApp)
};

START_JUCE_APPLICATION (Kaldro5StandaloneApp)
