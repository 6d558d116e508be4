# Tests of tools/pe: reading and rewriting PE32 resource sections.
sfx_add_test(pe_test pe_image_test.cpp)
target_link_libraries(pe_test PRIVATE sfx_pe sfx_test_support)

# Real linker output as a second kind of fixture: when the mingw-w64 cross
# tools are at hand, three small executables are built from sources written
# here (an icon, a group icon, a manifest and two RCDATA resources; the same
# stripped; and one without resources). The tests that need them skip
# otherwise; the image builder of tests/support covers the rest.
find_program(SFX_PE_FIXTURE_CC NAMES i686-w64-mingw32-gcc-posix i686-w64-mingw32-gcc)
find_program(SFX_PE_FIXTURE_WINDRES NAMES i686-w64-mingw32-windres)
if(SFX_PE_FIXTURE_CC AND SFX_PE_FIXTURE_WINDRES)
  set(fixtures ${CMAKE_CURRENT_BINARY_DIR}/pe_fixtures)
  file(CONFIGURE OUTPUT ${fixtures}/fixture.c CONTENT [=[
/* A program with relocations (the pointer below) and nothing else. */
static const char text[] = "fixture";
const char* volatile pointer = text;
int main(void) { return pointer[0] == 'f' ? 0 : 1; }
]=] @ONLY)
  # The icon is a 1x1 32-bit image: BITMAPINFOHEADER (height doubled for the
  # mask), one pixel, one mask row. The group icon names it as id 1.
  file(CONFIGURE OUTPUT ${fixtures}/fixture.rc CONTENT [=[
1 3 { 0x0028, 0x0000, 0x0001, 0x0000, 0x0002, 0x0000, 0x0001, 0x0020, 0x0000, 0x0000,
      0x0008, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
      0x8000, 0xffff, 0x0000, 0x0000 }
1 14 { 0x0000, 0x0001, 0x0001, 0x0101, 0x0000, 0x0001, 0x0020, 0x0030, 0x0000, 0x0001 }
1 24 "fixture.manifest"
TFRMFILES RCDATA "tfrmfiles.bin"
tform1 RCDATA "tform1.bin"
]=] @ONLY)
  file(CONFIGURE OUTPUT ${fixtures}/fixture.manifest CONTENT [=[
<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <assemblyIdentity type="win32" name="sfx.pe.fixture" version="1.0.0.0"/>
</assembly>
]=] @ONLY)
  string(REPEAT "file list of the fixture payload, one line of many\n" 60 tfrmfiles)
  file(CONFIGURE OUTPUT ${fixtures}/tfrmfiles.bin CONTENT "${tfrmfiles}" @ONLY)
  file(CONFIGURE OUTPUT ${fixtures}/tform1.bin CONTENT "object Form1\n  Caption = 'Fixture'\nend\n" @ONLY)

  add_custom_command(
    OUTPUT ${fixtures}/with_resources.exe ${fixtures}/with_resources_stripped.exe ${fixtures}/plain.exe
    COMMAND ${SFX_PE_FIXTURE_WINDRES} fixture.rc -O coff -o fixture_rc.o
    COMMAND ${SFX_PE_FIXTURE_CC} fixture.c fixture_rc.o -o with_resources.exe
    COMMAND ${SFX_PE_FIXTURE_CC} -s fixture.c fixture_rc.o -o with_resources_stripped.exe
    COMMAND ${SFX_PE_FIXTURE_CC} -s fixture.c -o plain.exe
    DEPENDS ${fixtures}/fixture.c ${fixtures}/fixture.rc ${fixtures}/fixture.manifest
            ${fixtures}/tfrmfiles.bin ${fixtures}/tform1.bin
    WORKING_DIRECTORY ${fixtures}
    COMMENT "Building PE fixtures for pe_test with mingw-w64"
    VERBATIM)
  add_custom_target(pe_test_fixtures
    DEPENDS ${fixtures}/with_resources.exe ${fixtures}/with_resources_stripped.exe ${fixtures}/plain.exe)
  add_dependencies(pe_test pe_test_fixtures)
  target_compile_definitions(pe_test PRIVATE SFX_PE_FIXTURE_DIR="${fixtures}")
endif()
