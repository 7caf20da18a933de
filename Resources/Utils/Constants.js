.pragma library
// The maker's addresses shown in the program.

var OrganizationEmail = "support@kestrova.example";
var OrganizationWebsite = "https://www.kestrova.example";
var SoftwareUpdateWebsite = "https://www.kestrova.example/downloads";
var UserManualZNRTool = "https://www.kestrova.example/manuals/znrtool";
