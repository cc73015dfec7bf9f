# Third-party libraries that the image readers and helpers link against.
# Each is optional at configure time only so that a partial machine still
# configures; scripts/setup installs all of them.
set(LARKSPIN_EXTRA_LIBRARIES)
