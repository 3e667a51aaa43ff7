"""Where bench/compare_builds.py draws each document: its kind and its parameters.

Found once with tarnix_numerics (the dominant singularity, and tune to the mean sizes 3, 30 and
300, or 6 and 9 where the least size is 3 or 6) and written here as numbers, so that both builds
draw at the same parameters whatever their numerics give. Documents of two variables were tuned
to the mean sizes z = M, u = M / 3 (the trees of pairs, which no such mix fits, at a point chosen
by hand). Documents whose singularity the module does not prove are drawn like those of a pole:
never far above the mean, where without a tilted parameter nearly every attempt is rejected. A
document missing here is refused when its context is built.

    kind         what is drawn (build_comparison_calls.py)
    square_root  rho proven, the mean grows like (rho - x)^(-1/2): windows at the points, one of
                 them far above the mean (the tilted path)
    pole         windows at the points, none far above the mean
    finite       finitely many objects: x = 1/2 and x = 2
    bivariate    windows of both variables at the points
    unsampled    differences, and documents whose values the module does not compute: building
                 a sampler at z = 0.1 (its error is compared)

Where rho (a double) is given, samplers are also built at rho and just beyond it (refused).
"""

from dataclasses import dataclass
from typing import Optional


@dataclass(frozen=True)
class Points:
    kind: str
    rho: Optional[float]
    by_mean: Optional[dict]  # mean size (of z) -> the parameter, or for two variables the dict of both


POINTS = {
    'flat sequence none of atoms': Points('pole', 0.6180339887498949, {3: 0.47177978870813225, 30: 0.5982695125824988, 300: 0.6159825988443213}),
    'flat sequence none of parts': Points('pole', 0.5, {3: 0.3923747814892338, 30: 0.4843452962871061, 300: 0.4983443346731056}),
    'flat sequence lower of atoms': Points('pole', 0.6180339887498949, {3: 0.2599210499259764, 30: 0.5963654327218123, 300: 0.6159636158885133}),
    'flat sequence lower of parts': Points('pole', 0.5, {3: 0.21132486540518583, 30: 0.4821866285944031, 300: 0.4983221853107033}),
    'flat sequence upper of atoms': Points('finite', None, None),
    'flat sequence upper of parts': Points('pole', 1.0, {3: 0.4999999999999926, 30: 0.90394614476037, 300: 0.9900338958318188}),
    'flat sequence range of atoms': Points('finite', None, None),
    'flat sequence range of parts': Points('pole', 1.0, {3: 0.2232234663398224, 30: 0.8720800105111882, 300: 0.9867121443371638}),
    'flat sequence exact of atoms': Points('finite', None, None),
    'flat sequence exact of parts': Points('pole', 1.0, {6: 0.5000000000013528, 30: 0.899999999999998, 300: 0.9899999999999999}),
    'flat sequence exact0 of atoms': Points('finite', None, None),
    'flat multiset none of atoms': Points('pole', None, {3: 0.6286669787764442, 30: 0.9384314531853838, 300: 0.9933883935055144}),
    'flat multiset none of parts': Points('pole', None, {3: 0.5137887193201539, 30: 0.7976168818043659, 300: 0.9293922206894273}),
    'flat multiset lower of atoms': Points('pole', None, {3: 0.35320996422471523, 30: 0.937224411616599, 300: 0.9933866950656621}),
    'flat multiset lower of parts': Points('pole', None, {3: 0.2841176590037986, 30: 0.7961528473146665, 300: 0.9293922199470553}),
    'flat multiset upper of atoms': Points('finite', None, None),
    'flat multiset upper of parts': Points('pole', 1.0, {3: 0.5720171038175557, 30: 0.9128325008134878, 300: 0.9901474895808818}),
    'flat multiset range of atoms': Points('finite', None, None),
    'flat multiset range of parts': Points('pole', 1.0, {3: 0.29893726806133736, 30: 0.8896292716176425, 300: 0.9869689916839668}),
    'flat multiset exact of atoms': Points('finite', None, None),
    'flat multiset exact of parts': Points('pole', 1.0, {6: 0.5720171039661347, 30: 0.904483261850219, 300: 0.9900494487044067}),
    'flat multiset exact0 of atoms': Points('finite', None, None),
    'flat powerset none of atoms': Points('finite', None, None),
    'flat powerset none of parts': Points('pole', None, {3: 0.5945204789053861, 30: 0.847502400678462, 300: 0.9489907364161337}),
    'flat powerset lower of atoms': Points('pole', None, {3: 0.3}),
    'flat powerset lower of parts': Points('pole', None, {6: 0.5612368010890183, 30: 0.8431758900612764, 300: 0.9489906393844932}),
    'flat powerset upper of atoms': Points('finite', None, None),
    'flat powerset upper of parts': Points('pole', None, {3: 0.6005433530078876, 30: 0.9079730887735592, 300: 0.9900534341381809}),
    'flat powerset range of atoms': Points('finite', None, None),
    'flat powerset range of parts': Points('pole', None, {6: 0.5621589529072764, 30: 0.8793742004334265, 300: 0.9867236686539483}),
    'flat powerset exact of atoms': Points('finite', None, None),
    'flat powerset exact of parts': Points('pole', None, {9: 0.572017103966136, 30: 0.8943581561288242, 300: 0.9899494369743232}),
    'flat powerset exact0 of atoms': Points('finite', None, None),
    'flat cycle none of atoms': Points('pole', 0.6180339887498949, {3: 0.4973136007455086, 30: 0.6143189565136011, 300: 0.6177874384577403}),
    'flat cycle none of parts': Points('pole', 0.5, {3: 0.397239297623486, 30: 0.4964095974836686, 300: 0.49977464877648564}),
    'flat cycle lower of atoms': Points('pole', 0.6180339887498949, {3: 0.33928325027191325, 30: 0.6133037843287479, 300: 0.6177484097234927}),
    'flat cycle lower of parts': Points('pole', 0.5, {3: 0.2720919225330486, 30: 0.49512650388582813, 300: 0.4997325798436799}),
    'flat cycle upper of atoms': Points('finite', None, None),
    'flat cycle upper of parts': Points('pole', 1.0, {3: 0.47630824480664213, 30: 0.9067898420044642, 300: 0.9900523870048128}),
    'flat cycle range of atoms': Points('finite', None, None),
    'flat cycle range of parts': Points('pole', 1.0, {3: 0.2888323789259241, 30: 0.8746949181386995, 300: 0.9867280844867802}),
    'flat cycle exact of atoms': Points('finite', None, None),
    'flat cycle exact of parts': Points('pole', 1.0, {6: 0.5423041104017015, 30: 0.9004579859601288, 300: 0.990000446584942}),
    'flat cycle exact0 of atoms': Points('unsampled', None, None),
    'flat diagonal none of atoms': Points('unsampled', None, None),
    'flat diagonal lower of atoms': Points('pole', None, {3: 0.44351519202886724, 30: 0.9649305789744248, 300: 0.996649931939935}),
    'flat diagonal lower of parts': Points('pole', None, {3: 0.42269654768736425, 30: 0.9557732928507467, 300: 0.9960236652086029}),
    'flat diagonal upper of atoms': Points('finite', None, None),
    'flat diagonal range of atoms': Points('finite', None, None),
    'flat diagonal range of parts': Points('pole', 1.0, {3: 0.4829574034170311, 30: 0.9656356842167912, 300: 0.996656791752007}),
    'flat diagonal exact of atoms': Points('finite', None, None),
    'flat diagonal exact of parts': Points('pole', 1.0, {6: 0.7937005259949232, 30: 0.9654893846056292, 300: 0.9966554934125963}),
    'flat diagonal exact0 of atoms': Points('finite', None, None),
    'tree sequence none': Points('square_root', 0.16378033590152904, {3: 0.15891097813639962, 30: 0.16374681976811287, 300: 0.16378001152251406}),
    'tree sequence lower': Points('square_root', 0.28197168006119483, {3: 0.27288980358116066, 30: 0.2819075102444606, 300: 0.2819710575739111}),
    'tree sequence upper': Points('square_root', 0.1942667089243306, {3: 0.1835808399360748, 30: 0.19417643465709386, 300: 0.19426581894116135}),
    'tree sequence range': Points('square_root', 0.29951623490855545, {3: 0.28665653627074444, 30: 0.29941446251805803, 300: 0.29951523718678386}),
    'tree sequence exact': Points('square_root', 0.41902401363062797, {3: 0.4013115702682489, 30: 0.4188818610293898, 300: 0.41902261776428024}),
    'tree multiset none': Points('square_root', 0.24863774004804348, {3: 0.2322672916746964, 30: 0.2485083144065662, 300: 0.24863647641164943}),
    'tree multiset lower': Points('square_root', 0.4032366011196181, {3: 0.3740689482492382, 30: 0.40300144946496136, 300: 0.4032343098787512}),
    'tree multiset upper': Points('square_root', 0.2649522053574135, {3: 0.24495476744009567, 30: 0.26478620682576, 300: 0.26495057556202506}),
    'tree multiset range': Points('square_root', 0.41568804239676155, {3: 0.38486538609272514, 30: 0.4154449612322814, 300: 0.41568567561733666}),
    'tree multiset exact': Points('square_root', 0.5864720402275129, {3: 0.5438179491179962, 30: 0.5861375517044543, 300: 0.5864687942790984}),
    'tree powerset none': Points('square_root', 0.27798036465459114, {3: 0.26347461491169494, 30: 0.2778706615077, 300: 0.27797929317223685}),
    'tree powerset lower': Points('pole', None, {3: 0.5277673758650006}),
    'tree powerset upper': Points('pole', None, {3: 0.2679511719547095, 30: 0.28519054088395074}),
    'tree powerset range': Points('pole', None, {3: 0.5279323417833801}),
    'tree powerset exact': Points('finite', None, None),
    'tree cycle none': Points('square_root', 0.2754399466269013, {3: 0.26235446523834904, 30: 0.27536766259685097, 300: 0.27543926021197207}),
    'tree cycle lower': Points('square_root', 0.35477491802562394, {3: 0.3424166359369819, 30: 0.35470186557778627, 300: 0.35477422023178207}),
    'tree cycle upper': Points('square_root', 0.31084216515598495, {3: 0.28527085939285995, 30: 0.3106467191205999, 300: 0.3108402572654925}),
    'tree cycle range': Points('square_root', 0.38456684213655695, {3: 0.36394239370447534, 30: 0.38441646818597514, 300: 0.3845653802386213}),
    'tree cycle exact': Points('square_root', 0.5428095899921042, {3: 0.5140374195030316, 30: 0.5425941189978741, 300: 0.5428074903690038}),
    'tree diagonal lower': Points('pole', None, {3: 0.6009715129804032, 30: 0.944272506311619}),
    'tree diagonal range': Points('pole', None, {3: 0.652141912943207, 30: 0.9642110498403011, 300: 0.9963974564020885}),
    'tree diagonal exact': Points('pole', None, {3: 0.8140122291773159, 30: 0.9922455185323847, 300: 0.9995220169878438}),
    'nested rooted trees': Points('square_root', 0.3383218568992077, {3: 0.3100939234928457, 30: 0.3380871459242685, 300: 0.33831956516389267}),
    'nested multiset of cycles of parts': Points('pole', None, {3: 0.32550373044208486, 30: 0.6249611022543851, 300: 0.7775209143451953}),
    'nested power set of bounded multisets': Points('pole', None, {3: 0.46513820517381094, 30: 0.7170109441070587, 300: 0.8615308090012036}),
    'nested sequence of diagonals of power sets': Points('unsampled', None, None),
    'nested trees of multisets of cycles': Points('square_root', 0.23184997600612778, {3: 0.22041509096030557, 30: 0.23177055911473096, 300: 0.23184920972827844}),
    'nested trees of sequences of bounded power sets': Points('pole', None, {3: 0.21111505968957248, 30: 0.21799665515938227, 300: 0.21804574386730477}),
    'nested trees of multisets of diagonals': Points('pole', None, {3: 0.6144064521765514, 30: 0.8592932090600841, 300: 0.9402154556535679}),
    'mutual recursion of sequences and multisets': Points('square_root', 0.28156001857842056, {3: 0.26347820241324876, 30: 0.2814040763981053, 300: 0.281558483220126}),
    'mutual recursion of three classes with cycles': Points('square_root', 0.3930194366102327, {3: 0.35581144644467744, 30: 0.39264015797807655, 300: 0.39301564993841187}),
    'explicit union node and upper-case types': Points('square_root', 0.2612038749637414, {3: 0.24105989277612103, 30: 0.2610074086497, 300: 0.2612019107734676}),
    'empty union beside a class': Points('pole', None, {3: 0.4714045207912166, 30: 0.49972214501883266, 300: 0.4999972222145061}),
    "two variables: words by a's": Points('bivariate', None, {3: {'z': 0.4999999999999992, 'u': 0.49999999999999983}, 30: {'z': 0.6451612903225805, 'u': 0.4999999999999999}}),
    'two variables: partitions by parts': Points('bivariate', None, {3: {'z': 0.690398284553587, 'u': 0.3756794395671819}}),
    'two variables: necklaces of marked beads': Points('bivariate', None, {3: {'z': 0.5246293414807613, 'u': 0.6083610206885695}, 30: {'z': 0.657421499685675, 'u': 0.5127935425272105}}),
    'two variables: rooted trees by leaves': Points('bivariate', None, {3: {'z': 0.6666666666666159, 'u': 2.927124285684383e-14}, 30: {'z': 0.47053942453594283, 'u': 0.4157066274721603}}),
    'two variables: distinct parts by parts': Points('bivariate', None, {3: {'z': 0.6360754155263033, 'u': 0.7212893961468829}}),
    'two variables: trees of pairs by diagonal copies': Points('bivariate', None, {1: {'z': 0.8, 'u': 0.4}}),
    'weights: compositions into 2s and 3s': Points('pole', 0.7548776662466927, {3: 0.5922315138446214, 30: 0.7311008823817403, 300: 0.7523761143425699}),
    'weights: partitions into parts 2 and 5': Points('pole', None, {3: 0.7034676425316275, 30: 0.9418017250800864, 300: 0.9934315356512896}),
    'weights: trees of nodes of weight 2': Points('square_root', 0.5, {3: 0.43301270189397045, 30: 0.49970264642032547, 300: 0.499997203602878}),
    'weights: trees with leaves of size 0': Points('square_root', 0.4026975036714413, {3: 0.39152139255186286, 30: 0.4025580671493625, 300: 0.40269607867949825}),
    'weights: bounded sequence of a child with an empty object': Points('pole', 1.0, {3: 0.4889637252436231, 30: 0.8857118184851349, 300: 0.9868852458953578}),
    'weights: cycles with weight-3 beads': Points('pole', 0.6823278038280193, {3: 0.53782356827218, 30: 0.6782749673216443, 300: 0.6820596311867845}),
    'difference of words and a pair': Points('unsampled', None, None),
    'difference inside a multiset': Points('unsampled', None, None),
    'difference of plane trees and leaves': Points('unsampled', None, None),
    'refused: cycle of 0 components': Points('unsampled', None, None),
    'example binary_trees.json': Points('square_root', 0.25, {3: 0.24489795918367335, 30: 0.24993281375974197, 300: 0.24999930786459618}),
    'example motzkin.json': Points('square_root', 0.3333333333333333, {3: 0.3049514051708916, 30: 0.33305549766105996, 300: 0.33333055554976854}),
    'example necklaces.json': Points('finite', None, None),
    'example plane_trees.json': Points('square_root', 0.25, {3: 0.24000000000723068, 30: 0.24992818155702815, 300: 0.24999930323494082}),
    'example trees_by_leaves.json': Points('bivariate', None, {3: {'z': 0.6666666666666298, 'u': 1.1841141184974143e-14}, 30: {'z': 0.45977011494252884, 'u': 0.2249999999999998}}),
    'example words.json': Points('pole', 0.5, {3: 0.3749999999896175, 30: 0.48387096772807386, 300: 0.4983388704318936}),
}

# Numerics left out where one call takes more than three seconds (up to minutes: the proofs next to
# the natural boundary of multisets of infinite classes at 1, and for some power sets). Found with
# build_comparison_probe.py --limit; a document added to the table is checked the same way.
SLOW_NUMERICS = {
    'flat multiset none of atoms': {'singularity', 'tune_singular'},
    'flat multiset none of parts': {'singularity', 'tune_singular'},
    'flat multiset lower of atoms': {'singularity', 'tune_singular'},
    'flat multiset lower of parts': {'singularity', 'tune_singular'},
    'flat powerset none of atoms': {'singularity', 'tune', 'tune_singular'},
    'flat powerset none of parts': {'singularity', 'tune_singular'},
    'flat powerset lower of parts': {'singularity', 'tune_singular'},
    'flat powerset upper of atoms': {'tune'},
    'flat powerset upper of parts': {'singularity', 'tune', 'tune_singular'},
    'flat powerset range of parts': {'singularity', 'tune', 'tune_singular'},
    'flat powerset exact of parts': {'singularity', 'tune', 'tune_singular'},
    'flat cycle none of parts': {'singularity'},
    'flat diagonal lower of atoms': {'singularity', 'tune', 'tune_singular'},
    'flat diagonal lower of parts': {'singularity', 'tune', 'tune_singular'},
    'tree multiset none': {'singularity', 'tune_singular'},
    'tree multiset lower': {'singularity', 'tune_singular'},
    'tree powerset none': {'tune_singular'},
    'tree powerset lower': {'singularity', 'tune_singular'},
    'tree powerset upper': {'singularity', 'tune_singular'},
    'tree powerset range': {'singularity', 'tune_singular'},
    'tree powerset exact': {'singularity', 'tune', 'tune_singular'},
    'tree diagonal lower': {'singularity', 'tune', 'tune_singular'},
    'tree diagonal range': {'singularity', 'tune_singular'},
    'nested multiset of cycles of parts': {'singularity', 'tune_singular'},
    'nested power set of bounded multisets': {'singularity', 'tune_singular'},
    'nested trees of multisets of cycles': {'singularity', 'tune_singular'},
    'nested trees of sequences of bounded power sets': {'singularity', 'tune_singular'},
    'nested trees of multisets of diagonals': {'singularity', 'tune_singular'},
    'mutual recursion of sequences and multisets': {'singularity', 'tune_singular'},
    'two variables: partitions by parts': {'singularity', 'tune_singular'},
    'two variables: necklaces of marked beads': {'tune_singular'},
    'two variables: rooted trees by leaves': {'tune_singular'},
    'two variables: distinct parts by parts': {'singularity', 'tune_singular'},
    'weights: partitions into parts 2 and 5': {'singularity', 'tune_singular'},
}

# Finite classes of power sets whose impossible window the sampler does not refuse: it draws on
# without end, so that window is left out.
ENDLESS_WINDOWS = {"flat powerset none of atoms", "tree powerset exact"}
