// The registry scripts: one per class of the class table, plus one for the feature-collection
// class that the module never runs. %MODULE% is replaced by the module's full path.
#include "module/resources.h"

namespace kest::edit {
namespace {

// 101: EditProvider.
constexpr char kEditProviderScript[] = R"(HKCR
{
	KestEditor.EditProvider.1 = s 'EditProvider Class'
	{
		CLSID = s '{488397AA-E386-4BA1-85EA-63F403E21A08}'
	}
	KestEditor.EditProvider = s 'EditProvider Class'
	{
		CLSID = s '{488397AA-E386-4BA1-85EA-63F403E21A08}'
		CurVer = s 'KestEditor.EditProvider.1'
	}
	NoRemove CLSID
	{
		ForceRemove {488397AA-E386-4BA1-85EA-63F403E21A08} = s 'EditProvider Class'
		{
			ProgID = s 'KestEditor.EditProvider.1'
			VersionIndependentProgID = s 'KestEditor.EditProvider'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Both'
			}
			'TypeLib' = s '{C39B17B0-D636-4d25-B893-E87378BCD7E5}'
		}
	}
}
)";

// 102: OperationStack.
constexpr char kOperationStackScript[] = R"(HKCR
{
	KestEditor.OperationStack.1 = s 'OperationStack Class'
	{
		CLSID = s '{231167C4-9B18-4FE0-8B96-2F30D95F1096}'
	}
	KestEditor.OperationStack = s 'OperationStack Class'
	{
		CLSID = s '{231167C4-9B18-4FE0-8B96-2F30D95F1096}'
		CurVer = s 'KestEditor.OperationStack.1'
	}
	NoRemove CLSID
	{
		ForceRemove {231167C4-9B18-4FE0-8B96-2F30D95F1096} = s 'OperationStack Class'
		{
			ProgID = s 'KestEditor.OperationStack.1'
			VersionIndependentProgID = s 'KestEditor.OperationStack'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Both'
			}
			'TypeLib' = s '{C39B17B0-D636-4d25-B893-E87378BCD7E5}'
		}
	}
}
)";

// 103: LineTool.
constexpr char kLineToolScript[] = R"(HKCR
{
	KestEditor.LineTool.1 = s 'LineTool Class'
	{
		CLSID = s '{4E00ED0A-E330-4C61-941E-34ECE1909243}'
	}
	KestEditor.LineTool = s 'LineTool Class'
	{
		CLSID = s '{4E00ED0A-E330-4C61-941E-34ECE1909243}'
		CurVer = s 'KestEditor.LineTool.1'
	}
	NoRemove CLSID
	{
		ForceRemove {4E00ED0A-E330-4C61-941E-34ECE1909243} = s 'LineTool Class'
		{
			ProgID = s 'KestEditor.LineTool.1'
			VersionIndependentProgID = s 'KestEditor.LineTool'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Both'
			}
			'TypeLib' = s '{C39B17B0-D636-4d25-B893-E87378BCD7E5}'
		}
	}
}
)";

// 104: ArcTool.
constexpr char kArcToolScript[] = R"(HKCR
{
	KestEditor.ArcTool.1 = s 'ArcTool Class'
	{
		CLSID = s '{75A4A6EC-EA8C-4863-ABD7-D70FC1530A96}'
	}
	KestEditor.ArcTool = s 'ArcTool Class'
	{
		CLSID = s '{75A4A6EC-EA8C-4863-ABD7-D70FC1530A96}'
		CurVer = s 'KestEditor.ArcTool.1'
	}
	NoRemove CLSID
	{
		ForceRemove {75A4A6EC-EA8C-4863-ABD7-D70FC1530A96} = s 'ArcTool Class'
		{
			ProgID = s 'KestEditor.ArcTool.1'
			VersionIndependentProgID = s 'KestEditor.ArcTool'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Both'
			}
			'TypeLib' = s '{C39B17B0-D636-4d25-B893-E87378BCD7E5}'
		}
	}
}
)";

// 105: EnvelopeTool.
constexpr char kEnvelopeToolScript[] = R"(HKCR
{
	KestEditor.EnvelopeTool.1 = s 'EnvelopeTool Class'
	{
		CLSID = s '{C4EDF188-24FD-4245-91D3-FCE18BA2FB5F}'
	}
	KestEditor.EnvelopeTool = s 'EnvelopeTool Class'
	{
		CLSID = s '{C4EDF188-24FD-4245-91D3-FCE18BA2FB5F}'
		CurVer = s 'KestEditor.EnvelopeTool.1'
	}
	NoRemove CLSID
	{
		ForceRemove {C4EDF188-24FD-4245-91D3-FCE18BA2FB5F} = s 'EnvelopeTool Class'
		{
			ProgID = s 'KestEditor.EnvelopeTool.1'
			VersionIndependentProgID = s 'KestEditor.EnvelopeTool'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Both'
			}
			'TypeLib' = s '{C39B17B0-D636-4d25-B893-E87378BCD7E5}'
		}
	}
}
)";

// 106: ModifyGeometryTool.
constexpr char kModifyGeometryToolScript[] = R"(HKCR
{
	KestEditor.ModifyGeometryTool.1 = s 'ModifyGeometryTool Class'
	{
		CLSID = s '{5FE55567-D32B-4E95-8C32-2896DF55FD32}'
	}
	KestEditor.ModifyGeometryTool = s 'ModifyGeometryTool Class'
	{
		CLSID = s '{5FE55567-D32B-4E95-8C32-2896DF55FD32}'
		CurVer = s 'KestEditor.ModifyGeometryTool.1'
	}
	NoRemove CLSID
	{
		ForceRemove {5FE55567-D32B-4E95-8C32-2896DF55FD32} = s 'ModifyGeometryTool Class'
		{
			ProgID = s 'KestEditor.ModifyGeometryTool.1'
			VersionIndependentProgID = s 'KestEditor.ModifyGeometryTool'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Both'
			}
			'TypeLib' = s '{C39B17B0-D636-4d25-B893-E87378BCD7E5}'
		}
	}
}
)";

// 107: CreateFeatureTool.
constexpr char kCreateFeatureToolScript[] = R"(HKCR
{
	KestEditor.CreateFeatureTool.1 = s 'CreateFeatureTool Class'
	{
		CLSID = s '{E45AA3F4-6466-4EC2-941C-73AF5EB0EFA1}'
	}
	KestEditor.CreateFeatureTool = s 'CreateFeatureTool Class'
	{
		CLSID = s '{E45AA3F4-6466-4EC2-941C-73AF5EB0EFA1}'
		CurVer = s 'KestEditor.CreateFeatureTool.1'
	}
	NoRemove CLSID
	{
		ForceRemove {E45AA3F4-6466-4EC2-941C-73AF5EB0EFA1} = s 'CreateFeatureTool Class'
		{
			ProgID = s 'KestEditor.CreateFeatureTool.1'
			VersionIndependentProgID = s 'KestEditor.CreateFeatureTool'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Both'
			}
			'TypeLib' = s '{C39B17B0-D636-4d25-B893-E87378BCD7E5}'
		}
	}
}
)";

// 108: ModifyFeatureTool.
constexpr char kModifyFeatureToolScript[] = R"(HKCR
{
	KestEditor.ModifyFeatureTool.1 = s 'ModifyFeatureTool Class'
	{
		CLSID = s '{C4EDF188-25FD-4245-91D3-F3338BA2FABC}'
	}
	KestEditor.ModifyFeatureTool = s 'ModifyFeatureTool Class'
	{
		CLSID = s '{C4EDF188-25FD-4245-91D3-F3338BA2FABC}'
		CurVer = s 'KestEditor.ModifyFeatureTool.1'
	}
	NoRemove CLSID
	{
		ForceRemove {C4EDF188-25FD-4245-91D3-F3338BA2FABC} = s 'ModifyFeatureTool Class'
		{
			ProgID = s 'KestEditor.ModifyFeatureTool.1'
			VersionIndependentProgID = s 'KestEditor.ModifyFeatureTool'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Both'
			}
			'TypeLib' = s '{C39B17B0-D636-4d25-B893-E87378BCD7E5}'
		}
	}
}
)";

// 109: SelectFeatureTool.
constexpr char kSelectFeatureToolScript[] = R"(HKCR
{
	KestEditor.SelectFeatureTool.1 = s 'SelectFeatureTool Class'
	{
		CLSID = s '{B1753918-F65D-4E5D-82D9-8336E8EA53EA}'
	}
	KestEditor.SelectFeatureTool = s 'SelectFeatureTool Class'
	{
		CLSID = s '{B1753918-F65D-4E5D-82D9-8336E8EA53EA}'
		CurVer = s 'KestEditor.SelectFeatureTool.1'
	}
	NoRemove CLSID
	{
		ForceRemove {B1753918-F65D-4E5D-82D9-8336E8EA53EA} = s 'SelectFeatureTool Class'
		{
			ProgID = s 'KestEditor.SelectFeatureTool.1'
			VersionIndependentProgID = s 'KestEditor.SelectFeatureTool'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Both'
			}
			'TypeLib' = s '{C39B17B0-D636-4d25-B893-E87378BCD7E5}'
		}
	}
}
)";

// 110: ActionCursors.
constexpr char kActionCursorsScript[] = R"(HKCR
{
	KestEditor.ActionCursors.1 = s 'ActionCursors Class'
	{
		CLSID = s '{9803A301-8C7B-4AB7-B721-3591367AAE19}'
	}
	KestEditor.ActionCursors = s 'ActionCursors Class'
	{
		CLSID = s '{9803A301-8C7B-4AB7-B721-3591367AAE19}'
		CurVer = s 'KestEditor.ActionCursors.1'
	}
	NoRemove CLSID
	{
		ForceRemove {9803A301-8C7B-4AB7-B721-3591367AAE19} = s 'ActionCursors Class'
		{
			ProgID = s 'KestEditor.ActionCursors.1'
			VersionIndependentProgID = s 'KestEditor.ActionCursors'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Both'
			}
			'TypeLib' = s '{C39B17B0-D636-4d25-B893-E87378BCD7E5}'
		}
	}
}
)";

// 111: DrawSymbols.
constexpr char kDrawSymbolsScript[] = R"(HKCR
{
	KestEditor.DrawSymbols.1 = s 'DrawSymbols Class'
	{
		CLSID = s '{830FC57F-D9E1-4B41-BC53-CAEAD97631A3}'
	}
	KestEditor.DrawSymbols = s 'DrawSymbols Class'
	{
		CLSID = s '{830FC57F-D9E1-4B41-BC53-CAEAD97631A3}'
		CurVer = s 'KestEditor.DrawSymbols.1'
	}
	NoRemove CLSID
	{
		ForceRemove {830FC57F-D9E1-4B41-BC53-CAEAD97631A3} = s 'DrawSymbols Class'
		{
			ProgID = s 'KestEditor.DrawSymbols.1'
			VersionIndependentProgID = s 'KestEditor.DrawSymbols'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Both'
			}
			'TypeLib' = s '{C39B17B0-D636-4d25-B893-E87378BCD7E5}'
		}
	}
}
)";

// 112: FeatureCollection. Not in the class table: never run by the module.
constexpr char kFeatureCollectionScript[] = R"(HKCR
{
	KestEditor.FeatureCollection.1 = s 'FeatureCollection Class'
	{
		CLSID = s '{C4EDF188-24FD-8888-91D3-FCE18BA1FB65}'
	}
	KestEditor.FeatureCollection = s 'FeatureCollection Class'
	{
		CLSID = s '{C4EDF188-24FD-8888-91D3-FCE18BA1FB65}'
		CurVer = s 'KestEditor.FeatureCollection.1'
	}
	NoRemove CLSID
	{
		ForceRemove {C4EDF188-24FD-8888-91D3-FCE18BA1FB65} = s 'FeatureCollection Class'
		{
			ProgID = s 'KestEditor.FeatureCollection.1'
			VersionIndependentProgID = s 'KestEditor.FeatureCollection'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Both'
			}
			'TypeLib' = s '{C39B17B0-D636-4d25-B893-E87378BCD7E5}'
		}
	}
}
)";

// 124: BuildByPointTool.
constexpr char kBuildByPointToolScript[] = R"(HKCR
{
	KestEditor.BuildByPointTool.1 = s 'BuildByPointTool Class'
	{
		CLSID = s '{3EB713FE-E64C-4016-AD00-E59EACA245E6}'
	}
	KestEditor.BuildByPointTool = s 'BuildByPointTool Class'
	{
		CLSID = s '{3EB713FE-E64C-4016-AD00-E59EACA245E6}'
		CurVer = s 'KestEditor.BuildByPointTool.1'
	}
	NoRemove CLSID
	{
		ForceRemove {3EB713FE-E64C-4016-AD00-E59EACA245E6} = s 'BuildByPointTool Class'
		{
			ProgID = s 'KestEditor.BuildByPointTool.1'
			VersionIndependentProgID = s 'KestEditor.BuildByPointTool'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Both'
			}
			'TypeLib' = s '{C39B17B0-D636-4d25-B893-E87378BCD7E5}'
		}
	}
}
)";

// 142: AggregateTool.
constexpr char kAggregateToolScript[] = R"(HKCR
{
	KestEditor.AggregateTool.1 = s 'AggregateTool Class'
	{
		CLSID = s '{659647D3-CE07-4153-900D-78AF947C7F76}'
	}
	KestEditor.AggregateTool = s 'AggregateTool Class'
	{
		CLSID = s '{659647D3-CE07-4153-900D-78AF947C7F76}'
		CurVer = s 'KestEditor.AggregateTool.1'
	}
	NoRemove CLSID
	{
		ForceRemove {659647D3-CE07-4153-900D-78AF947C7F76} = s 'AggregateTool Class'
		{
			ProgID = s 'KestEditor.AggregateTool.1'
			VersionIndependentProgID = s 'KestEditor.AggregateTool'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Both'
			}
			'TypeLib' = s '{C39B17B0-D636-4d25-B893-E87378BCD7E5}'
			'Programmable'
		}
	}
}
)";

// 145: SnapCache.
constexpr char kSnapCacheScript[] = R"(HKCR
{
	KestEditor.SnapCache.1 = s 'SnapCache Class'
	{
		CLSID = s '{C8AA7876-B5FB-48A9-B2EE-A034FF4FA890}'
	}
	KestEditor.SnapCache = s 'SnapCache Class'
	{
		CLSID = s '{C8AA7876-B5FB-48A9-B2EE-A034FF4FA890}'
		CurVer = s 'KestEditor.SnapCache.1'
	}
	NoRemove CLSID
	{
		ForceRemove {C8AA7876-B5FB-48A9-B2EE-A034FF4FA890} = s 'SnapCache Class'
		{
			ProgID = s 'KestEditor.SnapCache.1'
			VersionIndependentProgID = s 'KestEditor.SnapCache'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Both'
			}
			'TypeLib' = s '{C39B17B0-D636-4d25-B893-E87378BCD7E5}'
		}
	}
}
)";

// 146: SystemSnap.
constexpr char kSystemSnapScript[] = R"(HKCR
{
	KestEditor.SystemSnap.1 = s 'SystemSnap Class'
	{
		CLSID = s '{C8AA7877-B5FB-48A9-B2EE-A034FF4FA890}'
	}
	KestEditor.SystemSnap = s 'SystemSnap Class'
	{
		CLSID = s '{C8AA7877-B5FB-48A9-B2EE-A034FF4FA890}'
		CurVer = s 'KestEditor.SystemSnap.1'
	}
	NoRemove CLSID
	{
		ForceRemove {C8AA7877-B5FB-48A9-B2EE-A034FF4FA890} = s 'SystemSnap Class'
		{
			ProgID = s 'KestEditor.SystemSnap.1'
			VersionIndependentProgID = s 'KestEditor.SystemSnap'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Both'
			}
			'TypeLib' = s '{C39B17B0-D636-4d25-B893-E87378BCD7E5}'
		}
	}
}
)";

// 149: TopoEditTool.
constexpr char kTopoEditToolScript[] = R"(HKCR
{
	KestEditor.TopoEditTool.1 = s 'TopoEditTool Class'
	{
		CLSID = s '{34506D29-7F9D-497F-A601-E8C1BDA62FB4}'
	}
	KestEditor.TopoEditTool = s 'TopoEditTool Class'
	{
		CLSID = s '{34506D29-7F9D-497F-A601-E8C1BDA62FB4}'
		CurVer = s 'KestEditor.TopoEditTool.1'
	}
	NoRemove CLSID
	{
		ForceRemove {34506D29-7F9D-497F-A601-E8C1BDA62FB4} = s 'TopoEditTool Class'
		{
			ProgID = s 'KestEditor.TopoEditTool.1'
			VersionIndependentProgID = s 'KestEditor.TopoEditTool'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Both'
			}
			'TypeLib' = s '{C39B17B0-D636-4d25-B893-E87378BCD7E5}'
			'Programmable'
		}
	}
}
)";

}  // namespace

const KestScriptResource kModuleScripts[] = {
    {101, kEditProviderScript},      {102, kOperationStackScript},
    {103, kLineToolScript},          {104, kArcToolScript},
    {105, kEnvelopeToolScript},      {106, kModifyGeometryToolScript},
    {107, kCreateFeatureToolScript}, {108, kModifyFeatureToolScript},
    {109, kSelectFeatureToolScript}, {110, kActionCursorsScript},
    {111, kDrawSymbolsScript},       {112, kFeatureCollectionScript},
    {124, kBuildByPointToolScript},  {142, kAggregateToolScript},
    {145, kSnapCacheScript},         {146, kSystemSnapScript},
    {149, kTopoEditToolScript},
};
const size_t kModuleScriptCount = sizeof(kModuleScripts) / sizeof(kModuleScripts[0]);

}  // namespace kest::edit
