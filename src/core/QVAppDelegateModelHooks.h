#pragma once

#include <memory>

class QVAppDelegate;
class QVDuplicateAutoMarkRules;

// The delegate's ties to the photo model, kept in their own source file:
// the model's headers and the geocoding manager's both declare a type
// QVLocation, so no source file can include both.
class QVAppDelegateModelHooks {
public:
    static std::shared_ptr<QVDuplicateAutoMarkRules> makeAutoMarkRules();
    // Points the model's services at what the delegate owns: the main-thread
    // connections and the image reader registry.
    static void install(QVAppDelegate& delegate);
    static void reset();
};
