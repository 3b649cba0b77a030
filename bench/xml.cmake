# The XML reader against libxml2 reading the same 10 MB document from memory.
find_package(LibXml2 QUIET)
if(LibXml2_FOUND)
  movra_bench(xml_bench xml_bench.cpp LIBS movra_core_text LibXml2::LibXml2)
else()
  message(STATUS "libxml2 not found: xml_bench is not built")
endif()
