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

# The resource formats pack writes (version information, icon groups, string
# tables), held against what the resource compiler makes of the same when
# the mingw-w64 tools are at hand.
sfx_add_test(pe_formats_test ${CMAKE_CURRENT_LIST_DIR}/version_info_test.cpp
             ${CMAKE_CURRENT_LIST_DIR}/icon_file_test.cpp ${CMAKE_CURRENT_LIST_DIR}/string_table_test.cpp)
target_link_libraries(pe_formats_test PRIVATE sfx_pe)
target_compile_definitions(pe_formats_test PRIVATE SFX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
if(SFX_PE_FIXTURE_CC AND SFX_PE_FIXTURE_WINDRES)
  set(formats ${CMAKE_CURRENT_BINARY_DIR}/pe_formats)
  file(CONFIGURE OUTPUT ${formats}/formats.rc CONTENT [=[
1 VERSIONINFO
FILEVERSION 2,5,1,7
PRODUCTVERSION 3,0,0,1
FILEFLAGSMASK 0x3f
FILEFLAGS 0
FILEOS 0x40004
FILETYPE 1
FILESUBTYPE 0
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "ProductName", "Acme Tools"
      VALUE "FileVersion", "2.5.1.7"
      VALUE "LegalCopyright", "(c) Acme"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x0409, 1200
  END
END
STRINGTABLE
BEGIN
  1 "first"
  3 "third"
  17 "block two"
END
MAINICON ICON "@PROJECT_SOURCE_DIR@/resources/icon/mainicon.ico"
]=] @ONLY)
  file(CONFIGURE OUTPUT ${formats}/formats.c CONTENT "int main(void) { return 0; }\n" @ONLY)
  add_custom_command(
    OUTPUT ${formats}/formats.exe
    COMMAND ${SFX_PE_FIXTURE_WINDRES} formats.rc -O coff -o formats_rc.o
    COMMAND ${SFX_PE_FIXTURE_CC} -s formats.c formats_rc.o -o formats.exe
    DEPENDS ${formats}/formats.rc ${formats}/formats.c ${PROJECT_SOURCE_DIR}/resources/icon/mainicon.ico
    WORKING_DIRECTORY ${formats}
    COMMENT "Building the resource formats fixture with mingw-w64"
    VERBATIM)
  add_custom_target(pe_formats_fixture DEPENDS ${formats}/formats.exe)
  add_dependencies(pe_formats_test pe_formats_fixture)
  target_compile_definitions(pe_formats_test PRIVATE SFX_PE_FORMATS_EXE="${formats}/formats.exe")
endif()
