// Resource ids of Meshtool.dlu (shared by the resource script and the code); the panel's
// control ids are those of mt_utility.h.
#pragma once

#define IDS_CLASS_NAME 1
#define IDS_PARAMS 2
#define IDS_LIBDESCRIPTION 4
#define IDS_CATEGORY 5

#define IDD_PROGRESS 103
#define IDD_PANEL 105

#define IDC_EXPORT 1000
#define IDC_CLOSE 1001
#define IDC_EXPORT_PATH 1004
#define IDC_ENGINE_PATH 1005
#define IDC_CHOOSE 1006
#define IDC_RUN_ENGINE_CHECK 1007
#define IDC_SELECTED 1008
#define IDC_HIERARCHY 1010
#define IDC_ABORT 1022
#define IDC_OVERALL 1023
#define IDC_NODE 1024
#define IDC_OPERATION 1025
#define IDC_PHASE 1027
#define IDC_SMOOTH 1033
#define IDC_RUN_ENGINE 1034
#define IDC_RESMOOTH 1035
#define IDC_LODS 1036
#define IDC_COMMENT 1038
