// Resource ids of Meshward.dle (shared by the resource script and the code).
#pragma once

#define IDS_CLASS_NAME 1
#define IDS_PARAMS 2
#define IDS_SPIN 3
#define IDS_LIBDESCRIPTION 4
#define IDS_SHORT_DESC 5
#define IDS_EXT 6
#define IDS_LONG_DESC 7
#define IDS_AUTHOR 8
#define IDS_COPYRIGHT 9

#define IDD_OPTIONS 101
#define IDD_ABOUT 102
#define IDD_PROGRESS 103

#define IDC_SMOOTH_SCENE 1000
#define IDC_OK 1001
#define IDC_CANCEL 1002
#define IDC_ABORT 1022
#define IDC_OVERALL 1023
#define IDC_NODE 1024
#define IDC_OPERATION 1025
#define IDC_PHASE 1027
#define IDC_RESMOOTH 1029
#define IDC_LODS 1030
#define IDC_USER 1031
#define IDC_COMMENT 1032
