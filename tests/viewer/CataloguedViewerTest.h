#pragma once

// A large view test on a catalogue: photos with files and folders in
// "files.db" and "thumbnail.db", and the viewer's environment on them.

#include "ViewerTestSupport.h"

#include "model/QVImageFileItemTestSupport.h"

#include <memory>

namespace viewertest {

class CataloguedViewerTest : public modeltest::ModelFixture {
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        environment = std::make_unique<EnvironmentScope>(db.get(), thumbDb.get());
    }
    void TearDown() override
    {
        environment.reset();
        ModelFixture::TearDown();
    }
    std::unique_ptr<EnvironmentScope> environment;
};

} // namespace viewertest
