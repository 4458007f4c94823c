# Builds the colour picker tests' data source: the fixture (ColorPickerUI.xml) with the picker's template
# copied in from the product's interface data (Gfx/UserInterface/ColorPicker.xml), where it is authored once.
# Arguments: FIXTURE, PRODUCT, OUTPUT.
file(READ ${FIXTURE} fixture)
file(READ ${PRODUCT} product)
string(REGEX MATCH "  <template name=\"ui:color-picker\">.*</ui:color-picker>\n  </template>\n" template "${product}")
if(template STREQUAL "")
  message(FATAL_ERROR "No template ui:color-picker in ${PRODUCT}")
endif()
string(REPLACE "  <!-- @COLOR_PICKER_TEMPLATE@ -->\n" "${template}" out "${fixture}")
file(WRITE ${OUTPUT} "${out}")
