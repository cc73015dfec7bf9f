// larkspin-reader: the image reader process that Larkspin starts to parse
// and decode image files out of its own process (see ImageReaderPool).
#include "platform/ImageReaderServer.h"

int main(int argc, char** argv)
{
    return platform::ImageReaderServer::main(argc, argv);
}
