/* The shared object takes every entry point from the static library; this
   file only gives the target a source of its own. */
typedef int visa_shared_object_has_no_code_of_its_own;
