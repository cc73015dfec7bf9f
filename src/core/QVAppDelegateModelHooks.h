#pragma once

#include <memory>

class QVAppDelegate;
class QVDuplicateAutoMarkRules;

// The delegate's ties to the photo model: the services the model reaches
// through its hooks.
class QVAppDelegateModelHooks {
public:
    static std::shared_ptr<QVDuplicateAutoMarkRules> makeAutoMarkRules();
    // Points the model's services at what the delegate owns: the main-thread
    // connections, the image reader registry and the geocoding manager; and
    // the lists' scroll views at the thumbnail build queue.
    static void install(QVAppDelegate& delegate);
    static void reset();
};
