.pragma library
// Colours, sizes and fonts of the whole user interface.

// Window and layout
var MicrosoftTitleBarHeight = 30;
var MainWindowWidth = 1024;
var MainWindowHeight = 768;
var MainWindowMinWidth = 1024;
var MainWindowMinHeight = 738;
var SectionInstrumentInfoHeight = 400;
var SectionInstrumentInfoWidth = 600;
var SectionSettingsWidth = 600;
var ParametersPanelWidth = 210;
var ParametersScrollBarWidth = 10;
var MainMenuWidth = 117;
var MainMenuButtonHeight = 111;
var StatusBarHeight = 50;
var LogBarHeight = 21;
var SequencePopupWidth = 400;
var PageMinHeight = 667;
var PageMinWidth = 907;

// Fonts
var FontFamily = "KSV Oxygen";
var FontMonoFamily = "Oxygen Mono";
var FontSizeBig = 60;

// Base colours
var lightColor = "#f0f0f0";
var darkColor = "#bdbdbd";
var accentColor = "#0078d7";
var WindowBorderColor = darkColor;

// Boxes
var BoxBackgroundColor = lightColor;
var BordersColor = "#c5c5c5";
var InactiveTabColor = darkColor;
var TabWidth = 100;
var BorderWidth = 1;
var ParametersBoxPrefHeight = 150;

// Tool tips
var ToolTipBackgroundColor = "#ffffe0";
var ToolTipTextFontSize = 8;

// Text
var TextLightColor = "#828282";
var TextDarkColor = "black";

// Menu
var ButtonFocusColor = "transparent";

// Input
var DisabledColor = "#f6f6f6";
var TextFieldFocusBorder = accentColor;
var BackgroundColor = "white";

// Tables
var RowColor = lightColor;
var AltRowColor = "#e0e0e0";
var SelectedRowColor = "#77c3ff";
var LineSeparatorColor = darkColor;
var TableTextSize = 10;
var TableRowHeight = 30;
var TableBigRowHeight = 45;
var NormTableCorrWidth = 100;

// States
var ValidState = "#74ba63";
var ErrorState = "#a85151";
var UndefinedState = "#ababab";
var UnderTarget = "#6CA6CD";
var OverTarget = "#FFD700";

// Buttons
var ParametersBoxButtonColor = "white";
var ParametersBoxButtonDownColor = "lightgray";
var PageButtonColor = "white";
var PageButtonDownColor = lightColor;

// Action buttons
var ActionButtonTextBg = lightColor;
var ActionButtonLightTextBg = "white";
var ActionButtonImageBg = darkColor;
var ActionButtonTextBgPressed = "#c8c8c8";
var ActionButtonImageBgPressed = "#959595";
var ActionButtonDisabledText = "gray";
var ActionButtonDisabledBg = lightColor;
var ActionButtonFontSizeSmall = 8;
var ActionButtonFontSize = 10;
var ActionButtonHeightSingle = 30;
var ActionButtonHeightSingleBig = 40;
var ActionButtonHeightDouble = 50;
var ActionButtonWidthShort = 80;
var ActionButtonWidthMedium = 90;
var ActionButtonWidthLong = 100;

// Progress bar
var ProgressBarBackgroundColor = lightColor;
var ProgressBarForegroundColor = darkColor;

// 2D chart
var ProbeSelectorBackground = lightColor;

// Drop-down lists
var ComboBoxPressed = "lightgray";
var ComboBoxDefaultColor = lightColor;
var ComboBoxLightestColor = "white";
var ComboBoxLabelFontSize = 10;
var ComboBoxTextFontSize = 8;
var ComboBoxHeight = 30;
var ComboBoxWidth = 80;
var ComboBoxWidthMedium = 95;
var ComboBoxWidthLong = 110;
var ComboBoxWidthVeryLong = 170;

// Settings page
var SettingsTitleFontSize = 16;
var SettingsMainTextFontSize = 10;
